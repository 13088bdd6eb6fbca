// The open job orders: only state "R", in number order, as stored.
#include "registry/JobOrders.h"

#include "support/data_folder.h"
#include "tables/TableServer.h"
#include "shell/services/Globals.h"

#include <gtest/gtest.h>

using namespace vdz;
namespace vt = vdz::testing;

// Builds a job-order table and checks that only rows with state "R" come back, in NPROT order,
// with both fields as stored.
TEST(JobOrders, OpenOnesInNumberOrderAsStored) {
  vt::ScratchDataFolder folder;
  ASSERT_EQ(folder.create(false), "");
  {
    tables::COMMESSE t(tableFolders());
    ASSERT_TRUE(t.isOpen());
    const struct {
      const char *nprot, *descriz, *stato;
    } rows[] = {{"        12", "Scuola", "R"}, {"         3", "Ponte", "R"}, {"         7", "Chiusa", "C"},
                {"        10", "Ponte", "R"},  {"         5", "Sospesa", "A"}};
    for (const auto &r : rows)
      for (dbf::Status s : {t.append(), t.put("NPROT", r.nprot), t.put("DESCRIZ", r.descriz), t.put("STATO", r.stato),
                            t.commit()})
        ASSERT_TRUE(s.ok()) << s.text();
  }
  // DESCRIZ comes back padded to 60: "Ponte" plus 55 spaces and "Scuola" plus 54. States "C" and
  // "A" are left out.
  const std::vector<VOCECOMM> want = {{std::string("Ponte") + std::string(55, ' '), "         3"},
                                      {std::string("Ponte") + std::string(55, ' '), "        10"},
                                      {std::string("Scuola") + std::string(54, ' '), "        12"}};
  // BOXCOMMAP reads the table through the same tableFolders() as the scratch folder set up above.
  EXPECT_EQ(BOXCOMMAP(), want);
}
