// The operating system's major version (10 on Windows 10 and 11). Overridable for tests.
#pragma once

namespace kt {

int OsMajorVersion();
// A value above 0 replaces the real version; 0 restores it.
void OverrideOsMajorVersion(int major);

}  // namespace kt
