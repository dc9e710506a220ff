// What the hosts show of a database's version.
#include <gtest/gtest.h>

#include "tools/host/database_version.h"

namespace vyr::host {
namespace {

TEST(DatabaseVersion, ThePreambleGivesTheVersionAndAnythingElseIsUnversioned) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {std::string("VYRDB 2 main 2027-01-03T12:00:00Z 20270103120000") + std::string(11, '\0') +
           "SIGNATURE...",
       "version 20270103120000, built 2027-01-03T12:00:00Z"},
      {"VYRDB 2 process 2027-01-03T12:00:00Z 7", "version 7, built 2027-01-03T12:00:00Z"},
      // An older compiler's database: its build time, no version.
      {"VYRDB 1 main 2026-12-01T10:00:00Z", "unversioned, built 2026-12-01T10:00:00Z"},
      {std::string(60, '\0'), "unversioned"},
      {"", "unversioned"},
      {"VYRDB 2 main 2027-01-03T12:00:00Z -7", "unversioned"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionText(DatabaseVersionOf(c.bytes)), c.text) << c.bytes;
  EXPECT_EQ(ReadDatabaseVersion("/no/such/database.db"), DatabaseVersion{});
}

}  // namespace
}  // namespace vyr::host
