// Uses the installed header and library: answers 0 when the library computes what it should.
#include <kt.h>

#include <cstdio>

int main() {
  const KT_WCHAR text[] = {'0', 'x', '1', 'C', 0};
  const int value = KT_MISC_Hex2Dec(text);
  std::printf("KT_MISC_Hex2Dec(0x1C) = %d\n", value);
  return value == 28 ? 0 : 1;
}
