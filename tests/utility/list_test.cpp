// The intrusive list: order, walks and unlinking.
#include <gtest/gtest.h>

#include <vector>

#include "utility/list.h"

namespace {

struct Record {
  ListLink Link;  // first, so a link pointer is the record pointer
  int Value;
};

// The list owns nothing: head and records are members of the fixture, and nothing needs to be
// freed.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListInit(&Head);
    // Each Value equals its array index, so expected orders read as record numbers.
    for (int i = 0; i < 4; ++i) Records[i].Value = i;
  }

  // Values in Next order; also checks every Prev link against the walk.
  std::vector<int> Walk() {
    std::vector<int> out;
    // The list is circular through Head, so the first record's Prev must be Head, and on an empty
    // list so must Head.Prev below.
    ListLink *previous = &Head;
    for (ListLink *n = ListFirst(&Head); !ListIsHead(&Head, n); n = ListNext(&Head, n)) {
      EXPECT_EQ(ListPrev(&Head, n), previous);
      out.push_back(reinterpret_cast<Record *>(n)->Value);
      previous = n;
    }
    EXPECT_EQ(Head.Prev, previous);
    return out;
  }

  ListLink Head;
  Record Records[4];
};

TEST_F(ListTest, EmptyListIsItsOwnHead) {
  EXPECT_EQ(ListInit(&Head), &Head);
  EXPECT_TRUE(ListHasNoEntries(&Head));
  EXPECT_EQ(ListFirst(&Head), &Head);
  EXPECT_TRUE(ListIsHead(&Head, ListFirst(&Head)));
  // In an empty list Head follows itself, yet it does not count as a last entry.
  EXPECT_FALSE(ListIsLast(&Head, &Head));
  EXPECT_TRUE(Walk().empty());
}

TEST_F(ListTest, PushFrontAndBackOrder) {
  EXPECT_EQ(ListPushFront(&Head, &Records[0].Link), &Head);
  ListPushFront(&Head, &Records[1].Link);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 0}));
  EXPECT_EQ(ListPushBack(&Head, &Records[2].Link), &Head);
  ListPushBack(&Head, &Records[3].Link);
  EXPECT_EQ(Walk(), (std::vector<int>{1, 0, 2, 3}));
  EXPECT_FALSE(ListHasNoEntries(&Head));
  EXPECT_TRUE(ListIsLast(&Head, &Records[3].Link));
  EXPECT_FALSE(ListIsLast(&Head, &Records[2].Link));
  EXPECT_FALSE(ListIsHead(&Head, &Records[1].Link));
}

TEST_F(ListTest, UnlinkReturnsTheFollowerAndKeepsTheRest) {
  // Starts from 0, 1, 2, 3 and removes from the middle, the end and the front.
  for (auto &r : Records) ListPushBack(&Head, &r.Link);
  EXPECT_EQ(ListUnlink(&Records[1].Link), &Records[2].Link);
  EXPECT_EQ(Walk(), (std::vector<int>{0, 2, 3}));
  // The follower of the last record is the head, which ends a walk.
  EXPECT_EQ(ListUnlink(&Records[3].Link), &Head);
  EXPECT_EQ(Walk(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(ListIsLast(&Head, &Records[2].Link));
  EXPECT_EQ(ListUnlink(&Records[0].Link), &Records[2].Link);
  EXPECT_EQ(Walk(), (std::vector<int>{2}));
}

TEST_F(ListTest, UnlinkOfTheOnlyRecordEmptiesTheList) {
  ListPushBack(&Head, &Records[0].Link);
  EXPECT_EQ(ListUnlink(&Records[0].Link), &Head);
  EXPECT_TRUE(ListHasNoEntries(&Head));
  EXPECT_EQ(Head.Prev, &Head);
}

TEST_F(ListTest, RemovingWalkUsesTheUnlinkResult) {
  for (auto &r : Records) ListPushBack(&Head, &r.Link);
  // The step is left out of the loop header because an unlinked record must not be used to move
  // on. The walk unlinks 0 and gets 1, steps to 2, unlinks it and gets 3, then steps to Head.
  for (ListLink *n = ListFirst(&Head); !ListIsHead(&Head, n);) {
    if (reinterpret_cast<Record *>(n)->Value % 2 == 0) {
      n = ListUnlink(n);
    } else {
      n = ListNext(&Head, n);
    }
  }
  EXPECT_EQ(Walk(), (std::vector<int>{1, 3}));
}

}  // namespace
