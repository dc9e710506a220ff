// What a repair does with each item, as the engine announces it before a
// report, and as a host reads the announcement back.
#include <gtest/gtest.h>

#include <memory>

#include "engine/model/item_action.h"
#include "tools/host/findings.h"

namespace vyr {
namespace {

RegistryItem Registry(RegistryTarget target, std::string replacement, std::string line) {
  RegistryItem item;
  item.target = target;
  item.replacement = std::move(replacement);
  item.displayLine = std::move(line);
  return item;
}

TEST(ItemActionTest, EachItemNamesTheRepairsOperationAndItsText) {
  FileItem file;
  file.path = "C:\\t\\agent.exe";
  FileItem hosts;
  hosts.kind = kHostsEntry;
  hosts.path = "C:\\windows\\system32\\drivers\\etc\\hosts";
  hosts.shown = hosts.path + " \"1.2.3.4=ads.example\"";
  FolderItem folder;
  folder.path = "C:\\t\\tree";
  struct Case {
    RegistryItem item;
    std::string expected;
  };
  const Case cases[] = {
      {Registry(RegistryTarget::kKey, "", "HKCU\\K\r\n"), "3\tdelete key\t\tHKCU\\K"},
      // A key is deleted with its tree whatever the replacement says.
      {Registry(RegistryTarget::kKey, "x", "HKCU\\K\r\n"), "3\tdelete key\t\tHKCU\\K"},
      {Registry(RegistryTarget::kNamedValue, "", "HKCU\\K \"v = d\"\r\n"),
       "3\tdelete value\t\tHKCU\\K \"v = d\""},
      {Registry(RegistryTarget::kDefaultValue, "", "HKCU\\K \" = d\"\r\n"),
       "3\tdelete value\t\tHKCU\\K \" = d\""},
      {Registry(RegistryTarget::kNamedValue, "about:blank", "HKCU\\K \"v = d\"\r\n"),
       "3\treset value\tabout:blank\tHKCU\\K \"v = d\""},
      {Registry(RegistryTarget::kDefaultValue, "clean", "HKCU\\K \" = d\"\r\n"),
       "3\treset value\tclean\tHKCU\\K \" = d\""},
      {Registry(RegistryTarget::kNamedValue, "$VYR_NULL$", "HKCU\\K \"v = d\"\r\n"),
       "3\treset value\t\tHKCU\\K \"v = d\""},
      // The data is shown only: no TAB or line end of it moves the object.
      {Registry(RegistryTarget::kNamedValue, "a\tb\r\nc", "HKCU\\K \"v = d\"\r\n"),
       "3\treset value\ta?b??c\tHKCU\\K \"v = d\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionText(3, c.item), c.expected) << c.item.displayLine;
  EXPECT_EQ(ActionText(0, file), "0\tdelete file\t\tC:\\t\\agent.exe");
  EXPECT_EQ(ActionText(0, hosts), "0\tremove hosts entry\t\t" + hosts.shown);
  EXPECT_EQ(ActionText(0, folder), "0\tdelete folder\t\tC:\\t\\tree");
}

TEST(ItemActionTest, AHostReadsBackWhatTheEngineAnnounced) {
  // An object may hold a TAB of its own (a value's data in its evidence line).
  RegistryItem item =
      Registry(RegistryTarget::kNamedValue, "clean\tdata", "HKCU\\K \"v = a\tb\"\r\n");
  const auto parsed = host::ParseFindingAction(ActionText(12, item));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->index, 12);
  EXPECT_EQ(parsed->action,
            (host::PlannedAction{"reset value", "clean?data", "HKCU\\K \"v = a\tb\""}));

  for (const char* text :
       {"", "0", "0\tdelete file", "0\tdelete file\t", "0\tdelete file\t\t",
        "x\tdelete file\t\tC:\\a", "-1\tdelete file\t\tC:\\a", "1 \tdelete file\t\tC:\\a",
        "99999999999\tdelete file\t\tC:\\a", "0\t\t\tC:\\a"}) {
    EXPECT_FALSE(host::ParseFindingAction(text)) << text;
  }
}

}  // namespace
}  // namespace vyr
