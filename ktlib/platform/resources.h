// Where the library finds the executable's resources. On Windows the default reads the module's
// resource section; the portable build has none by default, and tests install their own.
#pragma once

#include <cstdint>
#include <span>

#include "kt.h"
#include "misc/text.h"

namespace kt {

class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  // The bytes of resource `id` of the named type, valid while the module is loaded; empty when the
  // resource is missing or cannot be loaded.
  virtual std::span<const uint8_t> Find(KT_MODULE module, WStringView type, unsigned int id) = 0;
};

ResourceSource& CurrentResourceSource();
// Installs `source` (not owned); null restores the default. Answers the previous one.
ResourceSource* SetResourceSource(ResourceSource* source);

}  // namespace kt
