// Reaching and removing exactly one file or folder in the Wine prefix: by its
// stamp, by its exact wide name, past MAX_PATH, and never through a link below
// the base.
#include <gtest/gtest.h>

#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <string>
#include <vector>

#include "common/win/exact_object.h"
#include "common/win/handles.h"
#include "test_files.h"

namespace vyr::win {
namespace {

std::wstring Long(const std::wstring& path) {
  return L"\\\\?\\" + path;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The attribute bits a removal clears and must put back; Wine reports ARCHIVE
// on every file whatever was set.
DWORD Protection(const std::wstring& path) {
  return GetFileAttributesW(Long(path).c_str()) &
         (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

UniqueFile OpenForStamp(const std::wstring& path, DWORD access = FILE_READ_ATTRIBUTES) {
  return UniqueFile(CreateFileW(
      Long(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

FileStamp StampAt(const std::wstring& path) {
  const UniqueFile file = OpenForStamp(path);
  const std::optional<FileStamp> stamp = file ? StampOf(file.get()) : std::nullopt;
  EXPECT_TRUE(stamp.has_value()) << "no stamp for the planted object";
  return stamp.value_or(FileStamp{});
}

bool WriteAll(const std::wstring& path, const std::string& content, DWORD disposition) {
  const UniqueFile file(CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  if (disposition == OPEN_EXISTING) SetFilePointer(file.get(), 0, nullptr, FILE_END);
  DWORD written = 0;
  return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) &&
         written == content.size();
}

bool SetLastWrite(const std::wstring& path, uint64_t ticks) {
  const UniqueFile file = OpenForStamp(path, FILE_WRITE_ATTRIBUTES);
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return file && SetFileTime(file.get(), nullptr, nullptr, &time);
}

// A junction at `link` to `target` (an existing folder); false where the
// file system cannot hold one (Wine).
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(Long(link).c_str(), nullptr)) return false;
  UniqueFile folder(CreateFileW(Long(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t names = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
  std::vector<BYTE> buffer(16 + names);
  auto put16 = [&](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<BYTE>(value);
    buffer[at + 1] = static_cast<BYTE>(value >> 8);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, sizeof tag);
  put16(4, 8 + names);                                   // data length
  put16(10, substitute.size() * sizeof(wchar_t));        // substitute name length
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // print name offset
  put16(14, target.size() * sizeof(wchar_t));            // print name length
  memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), target.c_str(),
         (target.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const bool made =
      folder && DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  folder.reset();
  if (!made) RemoveDirectoryW(Long(link).c_str());
  return made;
}

std::string Ascii(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// A folder of this test's own under the temporary folder, removed afterwards.
class ExactObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    root_ = std::wstring(temp, length) + L"vyr_exact_" + std::to_wstring(GetCurrentProcessId());
    test::RemoveTreeLong(Long(root_));
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override {
    links_.RemoveAll();  // before the tree: removing a file link removes its target
    for (const std::wstring& junction : junctions_) RemoveDirectoryW(Long(junction).c_str());
    for (const std::wstring& path : extra_) DeleteFileW(path.c_str());
    test::RemoveTreeLong(Long(root_));
  }

  std::wstring Plant(const std::wstring& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                     const std::string& content = "content") {
    const std::wstring path = root_ + L"\\" + name;
    EXPECT_TRUE(WriteAll(path, content, CREATE_NEW));
    EXPECT_TRUE(SetFileAttributesW(Long(path).c_str(), attributes));
    return path;
  }
  std::wstring Folder(const std::wstring& name) {
    const std::wstring path = root_ + L"\\" + name;
    EXPECT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr));
    return path;
  }
  // Base: the volume root, so every step of the temporary folder is checked.
  static ExactPath AtRoot(const std::wstring& path) { return ExactPath{path, 0}; }
  ExactPath BelowRoot(const std::wstring& path) const { return ExactPath{path, root_.size()}; }

  std::wstring root_;
  test::UnixLinks links_;
  std::vector<std::wstring> junctions_;
  std::vector<std::wstring> extra_;  // files planted outside the folder, by short paths
};

TEST(BaseLengthForTest, PicksTheLongestBaseOnAComponentBoundary) {
  const std::wstring bases[] = {
      L"C:\\a", L"c:\\users\\ME\\", L"C:\\users\\me\\AppData", L"\\\\server\\share\\x", L"", L"\\"};
  struct Case {
    const wchar_t* path;
    std::size_t expected;
  } const cases[] = {
      {L"C:\\a\\b.txt", 4},
      {L"C:\\A", 4},                                // the base itself
      {L"C:\\ab\\b.txt", 2},                        // "C:\ab" is not under "C:\a"
      {L"C:\\Users\\me\\x.exe", 11},                // case and a trailing separator ignored
      {L"C:\\users\\me\\appdata\\Roaming\\y", 19},  // the longest base
      {L"C:\\users\\meX\\y", 2},
      {L"D:\\a\\b", 2},
      {L"\\\\server\\share\\x\\y", 16},
      {L"\\\\server\\share\\y", 14},  // a UNC path's volume root is its share
      {L"\\\\server\\shared\\x\\y", 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseLengthFor(c.path, bases, std::size(bases)), c.expected) << Ascii(c.path);
  }
  EXPECT_EQ(BaseLengthFor(L"C:\\a\\b", nullptr, 0), 2u);
}

TEST_F(ExactObjectTest, OpensAPlainFileWithItsStamp) {
  const std::wstring path = Plant(L"plain.txt", FILE_ATTRIBUTE_HIDDEN);
  const FileStamp stamp = StampAt(path);
  const ExactObject object = OpenExact(AtRoot(path), GENERIC_READ);
  ASSERT_EQ(object.state, ObjectState::kPresent) << object.error;
  EXPECT_TRUE(object.handle);
  EXPECT_EQ(object.stamp, stamp);
  EXPECT_EQ(object.stamp.size, 7u);
  EXPECT_FALSE(object.folder);
  EXPECT_TRUE(object.attributes & FILE_ATTRIBUTE_HIDDEN);

  const ExactObject folder = OpenExact(AtRoot(root_), 0);
  ASSERT_EQ(folder.state, ObjectState::kPresent) << folder.error;
  EXPECT_TRUE(folder.folder);
  EXPECT_EQ(folder.stamp.size, 0u);
  EXPECT_EQ(folder.stamp.lastWrite, 0u);

  EXPECT_EQ(OpenExact(AtRoot(root_ + L"\\missing.txt"), 0).state, ObjectState::kAbsent);
  EXPECT_EQ(OpenExact(AtRoot(root_ + L"\\no\\missing.txt"), 0).state, ObjectState::kAbsent);
  EXPECT_EQ(OpenExact(AtRoot(root_ + L"\\..\\x"), 0).state, ObjectState::kAbsent);
  EXPECT_EQ(OpenExact(AtRoot(L"relative.txt"), 0).state, ObjectState::kAbsent);
}

// What happens to the file between its stamp and its removal.
struct FileCase {
  const char* name;
  DWORD attributes;
  void (*change)(const std::wstring& path, FileStamp& expected);
  RemovalResult expected;
};

void Nothing(const std::wstring&, FileStamp&) {}

// Another file takes the name before the first is gone, so that it cannot
// get the freed index back; same size and time, only the index differs.
void Replace(const std::wstring& path, FileStamp& expected) {
  const std::wstring other = path + L".new";
  ASSERT_TRUE(WriteAll(other, "content", CREATE_NEW));
  ASSERT_TRUE(SetLastWrite(other, expected.lastWrite));
  SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(MoveFileExW(Long(other).c_str(), Long(path).c_str(), MOVEFILE_REPLACE_EXISTING));
}

void Touch(const std::wstring& path, FileStamp& expected) {
  ASSERT_TRUE(SetLastWrite(path, expected.lastWrite + 10'000'000));
}

void Grow(const std::wstring& path, FileStamp& expected) {
  SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(WriteAll(path, "more", OPEN_EXISTING));
  ASSERT_TRUE(SetLastWrite(path, expected.lastWrite));
}

void Delete(const std::wstring& path, FileStamp&) {
  ASSERT_TRUE(DeleteFileW(Long(path).c_str()));
}

void OtherVolume(const std::wstring&, FileStamp& expected) {
  expected.volume ^= 1;
}

TEST_F(ExactObjectTest, RemovesAFileOnlyWhileItCarriesItsStamp) {
  const FileCase cases[] = {
      {"unchanged", FILE_ATTRIBUTE_NORMAL, Nothing, RemovalResult::kRemoved},
      {"read-only and hidden", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, Nothing,
       RemovalResult::kRemoved},
      {"replaced by a file of the same name", FILE_ATTRIBUTE_NORMAL, Replace,
       RemovalResult::kChanged},
      {"rewritten: another time", FILE_ATTRIBUTE_NORMAL, Touch, RemovalResult::kChanged},
      {"rewritten: another size", FILE_ATTRIBUTE_NORMAL, Grow, RemovalResult::kChanged},
      {"stamped on another volume", FILE_ATTRIBUTE_NORMAL, OtherVolume, RemovalResult::kChanged},
      {"gone", FILE_ATTRIBUTE_NORMAL, Delete, RemovalResult::kAbsent},
  };
  int n = 0;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Plant(L"file" + std::to_wstring(n++) + L".txt", c.attributes);
    FileStamp expected = StampAt(path);
    c.change(path, expected);
    if (::testing::Test::HasFatalFailure()) return;
    const FileStamp now = Exists(path) ? StampAt(path) : FileStamp{};
    EXPECT_EQ(RemoveExactFile(AtRoot(path), expected), c.expected);
    const bool stays = c.expected == RemovalResult::kChanged;
    EXPECT_EQ(Exists(path), stays);
    if (stays) {
      EXPECT_EQ(StampAt(path), now) << "what stays is left as it was";
    }
  }
}

TEST_F(ExactObjectTest, AFolderWhereAFileWasIsChanged) {
  const std::wstring path = Folder(L"was_a_file");
  EXPECT_EQ(RemoveExactFile(AtRoot(path), StampAt(path)), RemovalResult::kChanged);
  EXPECT_TRUE(Exists(path));
}

// Refused removals: the file stays with the attributes it had, and the
// caller reads the system's reason.
TEST_F(ExactObjectTest, AFileInUseStaysAsItWas) {
  const DWORD protection = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  const std::wstring path = Plant(L"in_use.txt", protection);
  const FileStamp stamp = StampAt(path);
  const UniqueFile holder(CreateFileW(Long(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_EQ(RemoveExactFile(AtRoot(path), stamp), RemovalResult::kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Protection(path), protection);
}

TEST_F(ExactObjectTest, AFileWhoseDeletionIsRefusedGetsItsAttributesBack) {
  const DWORD protection = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  const std::wstring path = Plant(L"mapped.txt", protection);
  const FileStamp stamp = StampAt(path);
  // A file with a mapped view opens for deletion, but cannot be deleted.
  const UniqueFile file(CreateFileW(Long(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  const UniqueHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  ASSERT_TRUE(mapping);
  void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(RemoveExactFile(AtRoot(path), stamp), RemovalResult::kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  UnmapViewOfFile(view);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Protection(path), protection);
}

TEST_F(ExactObjectTest, ANameOutsideTheCodePageIsReachedExactly) {
  // The ANSI calls give both the name "cas.txt".
  const std::wstring accented = Plant(L"\u010Das.txt", FILE_ATTRIBUTE_NORMAL, "accented");
  const std::wstring plain = Plant(L"cas.txt", FILE_ATTRIBUTE_NORMAL, "plain");
  const FileStamp accentedStamp = StampAt(accented);
  const FileStamp plainStamp = StampAt(plain);
  EXPECT_EQ(RemoveExactFile(AtRoot(plain), accentedStamp), RemovalResult::kChanged);
  EXPECT_EQ(RemoveExactFile(AtRoot(accented), accentedStamp), RemovalResult::kRemoved);
  EXPECT_FALSE(Exists(accented));
  ASSERT_TRUE(Exists(plain));
  EXPECT_EQ(StampAt(plain), plainStamp);
}

TEST_F(ExactObjectTest, APathPastMaxPathIsRemoved) {
  std::wstring folder = root_;
  while (folder.size() < MAX_PATH + 20) {
    folder += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
  }
  const std::wstring path = folder + L"\\deep.txt";
  ASSERT_TRUE(WriteAll(path, "deep", CREATE_NEW));
  ExactObject opened = OpenExact(AtRoot(path), 0);
  ASSERT_EQ(opened.state, ObjectState::kPresent) << opened.error;
  opened.handle.reset();  // the file goes when the last handle on it closes
  EXPECT_EQ(RemoveExactFile(AtRoot(path), opened.stamp), RemovalResult::kRemoved);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(RemoveExactFolder(AtRoot(folder), StampAt(folder)), RemovalResult::kRemoved);
  EXPECT_FALSE(Exists(folder));
}

// Links below the base: the objects behind them stay. Made the ways the
// system under test allows (Wine: Unix symbolic links; Windows: a junction).
class ExactObjectLinkTest : public ExactObjectTest {
 protected:
  void SetUp() override {
    ExactObjectTest::SetUp();
    target_ = Folder(L"target");
    targetFile_ = target_ + L"\\t.txt";
    ASSERT_TRUE(WriteAll(targetFile_, "target", CREATE_NEW));
  }

  // A link to the target folder at `name`: a junction where the file system
  // holds one, a Unix symbolic link otherwise. Empty when neither can be made.
  std::wstring FolderLink(const std::wstring& name) {
    const std::wstring link = root_ + L"\\" + name;
    if (MakeJunction(link, target_)) {
      junctions_.push_back(link);
      return link;
    }
    return links_.Make(Ascii(target_), Ascii(link)) ? link : std::wstring();
  }

  std::wstring target_;
  std::wstring targetFile_;
};

TEST_F(ExactObjectLinkTest, AFolderLinkBelowTheBaseIsNotFollowed) {
  const std::wstring link = FolderLink(L"link");
  if (link.empty()) GTEST_SKIP() << "no way to make a folder link here";
  const std::wstring through = link + L"\\t.txt";
  const FileStamp stamp = StampAt(targetFile_);
  const FileStamp folderStamp = StampAt(target_);
  for (const ExactPath& path : {AtRoot(through), BelowRoot(through)}) {
    EXPECT_EQ(OpenExact(path, 0).state, ObjectState::kLink);
    EXPECT_EQ(RemoveExactFile(path, stamp), RemovalResult::kLink);
  }
  // The link itself, taken for the folder it shows.
  EXPECT_EQ(OpenExact(AtRoot(link), 0).state, ObjectState::kLink);
  EXPECT_EQ(RemoveExactFolder(AtRoot(link), folderStamp), RemovalResult::kLink);
  EXPECT_TRUE(Exists(targetFile_));
  EXPECT_TRUE(Exists(link));
}

TEST_F(ExactObjectLinkTest, ALinkThatIsTheBaseIsTakenAsItIs) {
  const std::wstring link = FolderLink(L"link_base");
  if (link.empty()) GTEST_SKIP() << "no way to make a folder link here";
  const std::wstring through = link + L"\\t.txt";
  const ExactPath path{through, BaseLengthFor(through, &link, 1)};
  ASSERT_EQ(path.baseLength, link.size());
  EXPECT_EQ(OpenExact(path, 0).state, ObjectState::kPresent);
  EXPECT_EQ(RemoveExactFile(path, StampAt(targetFile_)), RemovalResult::kRemoved);
  EXPECT_FALSE(Exists(targetFile_));
}

TEST_F(ExactObjectLinkTest, AUnixLinkToAFileIsNotFollowed) {
  // Wine shows it as a plain file; only where it leads tells.
  const std::wstring link = root_ + L"\\file_link.txt";
  if (!links_.Make(Ascii(targetFile_), Ascii(link))) GTEST_SKIP() << "not under Wine";
  const FileStamp stamp = StampAt(targetFile_);
  EXPECT_EQ(OpenExact(AtRoot(link), 0).state, ObjectState::kLink);
  EXPECT_EQ(RemoveExactFile(AtRoot(link), stamp), RemovalResult::kLink);
  EXPECT_TRUE(Exists(targetFile_));
  EXPECT_EQ(StampAt(targetFile_), stamp);
}

TEST_F(ExactObjectLinkTest, AUnixLinkToAFilePastMaxPathIsNotFollowed) {
  // Wine gives no final path this long: the names it keeps must tell.
  std::wstring folder = root_;
  while (folder.size() < MAX_PATH + 20) {
    folder += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr));
  }
  // Made where the link helper reaches, in a folder then moved down (a
  // folder's rename carries the link; Wine's rename of the link itself moves
  // its target) and back again, for the helper to remove it.
  const std::wstring holder = Folder(L"holder");
  if (!links_.Make(Ascii(targetFile_), Ascii(holder + L"\\file_link.txt"))) {
    GTEST_SKIP() << "not under Wine";
  }
  const std::wstring deepHolder = folder + L"\\holder";
  ASSERT_TRUE(MoveFileW(Long(holder).c_str(), Long(deepHolder).c_str()));
  const FileStamp stamp = StampAt(targetFile_);
  EXPECT_EQ(RemoveExactFile(AtRoot(deepHolder + L"\\file_link.txt"), stamp), RemovalResult::kLink);
  ASSERT_TRUE(MoveFileW(Long(deepHolder).c_str(), Long(holder).c_str()));
  EXPECT_TRUE(Exists(targetFile_));
  const std::wstring plain = folder + L"\\plain.txt";
  ASSERT_TRUE(WriteAll(plain, "plain", CREATE_NEW));
  EXPECT_EQ(RemoveExactFile(AtRoot(plain), StampAt(plain)), RemovalResult::kRemoved);
}

// The system folder as the base: under WOW64 both its final path and the
// file's show the redirected folder, and the Sysnative alias reaches the
// native one.
TEST_F(ExactObjectTest, AFileInTheSystemFolderIsRemovedUnderItsBase) {
  wchar_t system[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  std::vector<std::wstring> folders = {std::wstring(system, length)};
  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    wchar_t windows[MAX_PATH + 1];
    const UINT size = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    ASSERT_GT(size, 0u);
    folders.push_back(std::wstring(windows, size) + L"\\Sysnative");
  }
  for (const std::wstring& base : folders) {
    SCOPED_TRACE(Ascii(base));
    const std::wstring path = base + L"\\vyr_exact_" + std::to_wstring(GetCurrentProcessId());
    // Short, as the system lists it: the "\\?\" form would miss Sysnative.
    ASSERT_TRUE(UniqueFile(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)));
    extra_.push_back(path);
    const ExactPath exact{path, BaseLengthFor(path, &base, 1)};
    EXPECT_EQ(exact.baseLength, base.size());
    ExactObject opened = OpenExact(exact, 0);
    ASSERT_EQ(opened.state, ObjectState::kPresent) << opened.error;
    opened.handle.reset();  // the file goes when the last handle on it closes
    EXPECT_EQ(RemoveExactFile(exact, opened.stamp), RemovalResult::kRemoved);
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// What happens to the folder between its stamp and its removal.
TEST_F(ExactObjectTest, RemovesAFolderOnlyWhileItIsTheSameAndEmpty) {
  struct Case {
    const char* name;
    DWORD attributes;
    void (*change)(const std::wstring& path);
    RemovalResult expected;
  } const cases[] = {
      {"empty", FILE_ATTRIBUTE_NORMAL, [](const std::wstring&) {}, RemovalResult::kRemoved},
      {"empty and read-only", FILE_ATTRIBUTE_READONLY, [](const std::wstring&) {},
       RemovalResult::kRemoved},
      {"holding a file", FILE_ATTRIBUTE_READONLY,
       [](const std::wstring& path) { ASSERT_TRUE(WriteAll(path + L"\\x", "x", CREATE_NEW)); },
       RemovalResult::kNotEmpty},
      {"holding a folder", FILE_ATTRIBUTE_NORMAL,
       [](const std::wstring& path) {
         ASSERT_TRUE(CreateDirectoryW(Long(path + L"\\sub").c_str(), nullptr));
       },
       RemovalResult::kNotEmpty},
      {"re-created (the first one moved away first)", FILE_ATTRIBUTE_NORMAL,
       [](const std::wstring& path) {
         ASSERT_TRUE(MoveFileW(Long(path).c_str(), Long(path + L"_old").c_str()));
         ASSERT_TRUE(CreateDirectoryW(Long(path).c_str(), nullptr));
       },
       RemovalResult::kChanged},
      {"replaced by a file", FILE_ATTRIBUTE_NORMAL,
       [](const std::wstring& path) {
         ASSERT_TRUE(RemoveDirectoryW(Long(path).c_str()));
         ASSERT_TRUE(WriteAll(path, "x", CREATE_NEW));
       },
       RemovalResult::kChanged},
      {"gone", FILE_ATTRIBUTE_NORMAL,
       [](const std::wstring& path) { ASSERT_TRUE(RemoveDirectoryW(Long(path).c_str())); },
       RemovalResult::kAbsent},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring path = Folder(L"folder" + std::to_wstring(n++));
    ASSERT_TRUE(SetFileAttributesW(Long(path).c_str(), c.attributes));
    const FileStamp expected = StampAt(path);
    const DWORD protection = Protection(path);  // Wine keeps no read-only folder
    c.change(path);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(RemoveExactFolder(AtRoot(path), expected), c.expected);
    const bool stays =
        c.expected == RemovalResult::kChanged || c.expected == RemovalResult::kNotEmpty;
    EXPECT_EQ(Exists(path), stays);
    if (c.expected == RemovalResult::kNotEmpty) {
      EXPECT_EQ(Protection(path), protection);
    }
  }
}

}  // namespace
}  // namespace vyr::win
