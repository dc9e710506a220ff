// Record and sub-pattern parsing on arbitrary text: splitting, header
// fields, bodies, folder tokens and registry fields must stay inside the
// text, and the two ways of taking a record's fields must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "engine/patterns/record_grammar.h"

namespace {

using namespace vyr::grammar;

// Aborts so that the fuzzer records the input as a crash, even in builds with NDEBUG, where an
// assert would vanish.
void Require(bool condition) {
  if (!condition) std::abort();
}

void ReadSubPattern(std::string_view field, const LocationResolver& resolve) {
  const std::string sub = PrepareSubPattern(field);
  const int32_t kind = KindOf(sub);
  // A kind of header width 0 must never report a header; with a width of 5, four characters must
  // fail and five pass.
  Require(HoldsHeader(sub) == (HeaderWidth(kind) != 0 && sub.size() >= HeaderWidth(kind)));
  // Every slot is read without asking HoldsHeader first, so short texts and slots foreign to the
  // kind are tried too.
  for (const Slot slot : {kRootDigit, kFieldMode, kSweepFlag, kLocation, kWalkFlag, kFolderOption,
                          kSubKind, kSubKindFieldMode}) {
    (void)HeaderField(sub, slot);
    (void)HoldsDigits(sub, slot);
  }
  const std::string_view body = Body(sub);
  for (const std::string_view marker : {kLinkMarker, kDigestMarker, kKeyMarker}) {
    const MarkedBody marked = SplitMarkedBody(sub, marker);
    if (marked.found()) Require(marked.path.size() + marked.text.size() <= sub.size());
  }
  const KeyAndName split = SplitKeyAndName(body);
  Require(split.path.size() + split.name.size() <= body.size());
  // Resumes one character after the last match, not after the token, so a token cut short by the
  // end is still read.
  for (std::size_t p = sub.find(kFolderToken); p != std::string::npos;
       p = sub.find(kFolderToken, p + 1)) {
    Require(ReadFolderToken(sub, p).size <= kFolderTokenSize);
  }
  const std::string expanded = ExpandFolderTokens(sub, resolve);
  for (int32_t mode = 0; mode < 3; ++mode) {
    RegistryMarkers found;
    (void)SplitRegistryFields(Body(expanded), mode, &found);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> fields = SplitFields(text);
  // Runs one past the last index: with three fields, Field(text, 3) must come back empty.
  for (std::size_t i = 0; i <= fields.size(); ++i) {
    Require(Field(text, i) == (i < fields.size() ? fields[i] : std::string_view()));
  }
  // Declared before the record and kept until the loop ends, since the record's fields are views
  // that may point into it.
  std::string storage;
  const Record record = SplitRecord(text, storage);
  (void)vyr::ParseLeadingDecimal(record.countText);
  // Resolves one number and leaves the others empty, so expansion meets both outcomes.
  const LocationResolver resolve = [](uint32_t n) {
    return n == 23 ? std::string("C:\\windows\\system32") : std::string();
  };
  for (std::string_view field : record.fields) ReadSubPattern(field, resolve);
  return 0;
}
