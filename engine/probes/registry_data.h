// The data text of a registry value: how the registry probes show, record and
// compare a value's data.
#pragma once

#include <string>
#include <string_view>

#include "engine/platform/platform.h"

namespace vyr {

// REG_SZ and REG_EXPAND_SZ: the characters as stored, up to the first NUL (all
// of them when there is none); REG_EXPAND_SZ is not expanded. Which types are
// accepted is each probe's own rule, so a probe that treats REG_EXPAND_SZ as
// "another type" must check the type itself.
// REG_DWORD: signed decimal ("%d"), so 0xFFFFFFFF reads "-1". Data shorter
// than four bytes is read as the bytes present, zero-extended.
// REG_BINARY: never decoded; each byte as two lower-case hexadecimal digits,
// bytes separated by commas ("de,ad,be,ef"), the form registry exports write
// after "hex:", so that a data pattern can name binary data. Empty data gives
// the empty text: the byte list of nothing, as an export writes it.
// Any other type: the empty text.
std::string RegistryDataText(DWORD type, const BYTE* data, DWORD size);

// What the registry editor shows for binary data of no bytes; no byte list
// reads like it.
inline constexpr std::string_view kEmptyBinaryText = "(zero-length binary value)";

// The data text of a value as the probes record it in an item, show it and
// compare it: RegistryDataText, except that binary data of no bytes gives
// kEmptyBinaryText. A value's data text is thus never empty for binary data,
// so it can never read as a key-level item's missing data.
std::string ValueDataText(DWORD type, const BYTE* data, DWORD size);

}  // namespace vyr
