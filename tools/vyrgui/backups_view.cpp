/*
 * Shows the backup archives in a modal ListWindow and acts on the chosen one: restore it, show its
 * contents or delete it. ShowBackups reads the folder once into archives, and the rows, the sort
 * keys and the button handlers all refer to that vector by index. After a deletion the folder is
 * read again and rows and keys are replaced together, so the indices keep matching. Errors thrown
 * while reading contents or deleting end up in a message box.
 */
#include "tools/vyrgui/backups_view.h"

#include <cwchar>
#include <cwctype>

#include "tools/host/backup_contents.h"
#include "tools/host/backups.h"
#include "tools/vyrgui/list_window.h"
#include "tools/vyrgui/main_window.h"
#include "tools/vyrgui/report_view.h"
#include "tools/vyrgui/texts.h"
#include "tools/vyrgui/wide_text.h"

namespace vyr::gui {

namespace {

// Below 10240 the exact byte count is shown; from there on it is rounded to the nearest KB: 10751
// gives 10 KB, 10752 gives 11 KB.
std::wstring SizeText(uint64_t size) {
  if (size < 10 * 1024) return std::to_wstring(size) + L" B";
  return std::to_wstring((size + 512) / 1024) + L" KB";
}

// Blanks the character after the first ten; a shorter stamp stays as it is, and a missing one
// gives a fixed text.
std::wstring TimeText(const host::BackupName& name) {
  if (!name.timeStamp) return FromUtf8(text::kNoTimeStamp);
  std::string t = *name.timeStamp;
  if (t.size() > 10) t[10] = ' ';
  return FromAnsi(t);
}

// What the archive holds, by the names its restore gives them, before the
// user restores it.
void ShowContents(HWND owner, const host::BackupArchive& archive, MainWindow& main) {
  // An archive that can't be read ends here with its error, before any report window opens.
  host::BackupContents contents;
  try {
    contents = host::ReadBackupContents(archive.path);
  } catch (const std::exception& e) {
    main.Ask(owner, AnsiToUtf8(e.what()), MB_ICONERROR | MB_OK);
    return;
  }
  const std::string threat = AnsiToUtf8(archive.name.threatName);
  std::string report =
      text::Format(text::kContentsHeading, {threat, AnsiToUtf8(archive.path)}) + "\n";
  if (contents.manifestVersion == 0) report += std::string(text::kContentsOlder) + "\n";
  report += "\n";
  // The same items are gathered twice: as rows for the table and as lines of plain text in report.
  std::vector<ReportRow> rows;
  for (const host::BackupItem& item : contents.items) {
    rows.push_back({item.kind, item.object});  // the manifest's names are UTF-8 already
    report += item.kind + ": " + item.object + "\n";
  }
  // Items that were left out are summed up in one last row, with no kind.
  if (contents.notListed > 0) {
    const std::string more =
        text::Format(text::kContentsMore, {std::to_string(contents.notListed)});
    rows.push_back({"", more});
    report += more + "\n";
  }
  ShowReportView(owner, text::Format(text::kContentsTitle, {threat}).c_str(),
                 {{text::kColumnKindOfObject, 120}, {text::kColumnObject, 640}}, rows, report);
}

}  // namespace

void ShowBackups(MainWindow& main) {
  const std::string folder = main.settings().backupDir;
  std::vector<host::BackupArchive> archives;
  try {
    archives = host::ListBackups(folder);
  } catch (const std::exception&) {
    // A backup folder not made yet holds no backups.
  }
  if (archives.empty()) {
    main.Ask(nullptr, text::Format(text::kNoBackups, {AnsiToUtf8(folder)}),
             MB_ICONINFORMATION | MB_OK);
    return;
  }
  // Row i must describe element i of the list, since the handlers use the row they get as an index
  // into archives.
  const auto rowsOf = [](const std::vector<host::BackupArchive>& list) {
    std::vector<std::vector<std::wstring>> rows;
    for (const host::BackupArchive& a : list) {
      rows.push_back({TimeText(a.name), FromAnsi(a.name.threatName), SizeText(a.size)});
    }
    return rows;
  };
  // What a click on a header sorts by: the time and its number, the name
  // letter case aside, the size in bytes.
  const auto keysOf = [](const std::vector<host::BackupArchive>& list) {
    std::vector<std::vector<std::wstring>> keys;
    for (const host::BackupArchive& a : list) {
      wchar_t number[16], size[24];
      // Padded with zeros so that comparing text gives number order: 000009 comes before 000010,
      // where 9 would come after 10.
      swprintf(number, 16, L"%06d", a.name.number);
      // 20 digits hold the largest 64-bit value, so each size has the same width.
      swprintf(size, 24, L"%020llu", static_cast<unsigned long long>(a.size));
      std::wstring name = FromAnsi(a.name.threatName);
      for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
      keys.push_back({FromAnsi(a.name.timeStamp.value_or("")) + number, name, size});
    }
    return keys;
  };
  // The delete handler needs the window it belongs to, which doesn't exist yet while its buttons
  // are being built. The pointer is set right after construction, before Run can call a handler.
  ListWindow* shown = nullptr;
  ListWindow view(
      text::kBackupsTitle,
      {{text::kColumnTime, 150}, {text::kColumnThreat, 420}, {text::kColumnSize, 120}},
      {{text::kButtonRestore,
        [&](HWND window, int row) {
          // The row is -1 when nothing is chosen. As the first button, this one also answers a
          // double click and Enter.
          if (row < 0 || row >= static_cast<int>(archives.size())) {
            main.Ask(window, text::kNoBackupChosen, MB_ICONINFORMATION | MB_OK);
            return;
          }
          const host::BackupArchive& a = archives[static_cast<std::size_t>(row)];
          const std::string threat = AnsiToUtf8(a.name.threatName);
          const std::wstring time = TimeText(a.name);
          if (main.Ask(window,
                       text::Format(text::kConfirmRestore, {threat, AnsiToUtf8(ToAnsi(time))}),
                       MB_ICONQUESTION | MB_YESNO) == IDYES) {
            main.StartRestore(a.path, a.name.threatName, window);
          }
        }},
       {text::kButtonContents,
        [&](HWND window, int row) {
          if (row < 0 || row >= static_cast<int>(archives.size())) {
            main.Ask(window, text::kNoBackupChosen, MB_ICONINFORMATION | MB_OK);
            return;
          }
          ShowContents(window, archives[static_cast<std::size_t>(row)], main);
        }},
       {text::kButtonDeleteBackup, [&](HWND window, int row) {
          if (row < 0 || row >= static_cast<int>(archives.size())) {
            main.Ask(window, text::kNoBackupChosen, MB_ICONINFORMATION | MB_OK);
            return;
          }
          const host::BackupArchive a = archives[static_cast<std::size_t>(row)];
          // No is the default button, so a stray Enter deletes nothing.
          if (main.Ask(window,
                       text::Format(text::kConfirmDeleteBackup,
                                    {AnsiToUtf8(a.name.threatName), AnsiToUtf8(a.file)}),
                       MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES) {
            return;
          }
          try {
            host::DeleteBackup(folder, a.file);
          } catch (const std::exception& e) {
            main.Ask(window, AnsiToUtf8(e.what()), MB_ICONERROR | MB_OK);
          }
          // Read again even when the deletion failed, so the list shows what the folder holds now;
          // if that fails too, the list is emptied.
          try {
            archives = host::ListBackups(folder);
          } catch (const std::exception&) {
            archives.clear();
          }
          shown->SetRows(rowsOf(archives), keysOf(archives));
        }}});
  shown = &view;
  view.SetRows(rowsOf(archives), keysOf(archives));
  // Returns only once the window is closed, so the locals the handlers captured by reference
  // outlive their use.
  view.Run(main.handle());
}

}  // namespace vyr::gui
