// Record and sub-pattern parsing on arbitrary text: splitting, header
// fields, folder tokens and registry fields must stay inside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/patterns/record_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vyr::grammar;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string storage;
  const Record record = SplitRecord(text, storage);
  (void)ReadNumber(record.countText);
  const LocationResolver resolve = [](uint32_t n) {
    return n == 23 ? std::string("C:\\windows\\system32") : std::string();
  };
  for (std::string_view field : record.fields) {
    const std::string sub = PrepareSubPattern(field);
    const int32_t kind = HeaderField(sub, 0, 1);
    (void)HeaderField(sub, 0, 3);
    (void)HeaderField(sub, 1, 2);
    (void)HeaderWidth(kind);
    const std::string expanded = ExpandFolderTokens(sub, resolve);
    for (int32_t mode = 0; mode < 3; ++mode) (void)SplitRegistryFields(From(expanded, 5), mode);
  }
  return 0;
}
