// The exit procedures: run by a stop, the last registered first, each once.
#include <gtest/gtest.h>

#include <string>

#include "platform/exit_procedure.h"

namespace {

std::string ran;
void First() { ran += "1"; }
void Second() { ran += "2"; }
void Third() { ran += "3"; }
// An exit procedure that itself leads to a stop must not be run again by it.
void StopsAgain() {
  ran += "S";
  RunExitProcedures();
}

class ExitProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetExitProcedures();
    ran.clear();
  }
  void TearDown() override { ResetExitProcedures(); }
};

TEST_F(ExitProcedureTest, RunLastRegisteredFirstAndOnlyOnce) {
  RegisterExitProcedure(First);
  RegisterExitProcedure(Second);
  RegisterExitProcedure(Third);
  RunExitProcedures();
  EXPECT_EQ(ran, "321");
  RunExitProcedures();
  EXPECT_EQ(ran, "321") << "a procedure that has run is no longer registered";
}

TEST_F(ExitProcedureTest, ADroppedProcedureDoesNotRunAndTheOthersKeepTheirOrder) {
  RegisterExitProcedure(First);
  RegisterExitProcedure(Second);
  RegisterExitProcedure(Third);
  DropExitProcedure(Second);
  DropExitProcedure(Second);  // dropping one that is not registered changes nothing
  RunExitProcedures();
  EXPECT_EQ(ran, "31");
}

TEST_F(ExitProcedureTest, RegisteringTwiceRunsOnce) {
  RegisterExitProcedure(First);
  RegisterExitProcedure(First);
  RunExitProcedures();
  EXPECT_EQ(ran, "1");
}

TEST_F(ExitProcedureTest, AStopInsideAProcedureRunsTheRestOnce) {
  RegisterExitProcedure(First);
  RegisterExitProcedure(StopsAgain);
  RunExitProcedures();
  EXPECT_EQ(ran, "S1");
}

TEST_F(ExitProcedureTest, AFullTableKeepsTheEarlierProcedures) {
  void (*const procedures[])() = {First, Second, Third, StopsAgain};
  static_assert(sizeof procedures / sizeof procedures[0] == ExitProcedureSlots);
  for (auto* p : procedures) RegisterExitProcedure(p);
  RegisterExitProcedure([] { ran += "X"; });
  RunExitProcedures();
  EXPECT_EQ(ran, "S321");
}

}  // namespace
