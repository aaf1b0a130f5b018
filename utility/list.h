#pragma once
// Intrusive doubly linked list. The link is the first member of every record
// in a list, so a link pointer is also the record's pointer. A list is a head
// link that points to itself when empty. Nothing here checks its arguments.

#include "uefi/base.h"

struct ListLink {
  ListLink *Next;
  ListLink *Prev;
};

ListLink *ListInit(ListLink *Head);
// Entry becomes the first record.
ListLink *ListPushFront(ListLink *Head, ListLink *Entry);
// Entry becomes the last record.
ListLink *ListPushBack(ListLink *Head, ListLink *Entry);
// The first record, or Head when the list is empty.
ListLink *ListFirst(const ListLink *Head);
ListLink *ListNext(const ListLink *Head, const ListLink *Node);
ListLink *ListPrev(const ListLink *Head, const ListLink *Node);
BOOLEAN ListHasNoEntries(const ListLink *Head);
BOOLEAN ListIsHead(const ListLink *Head, const ListLink *Node);
BOOLEAN ListIsLast(const ListLink *Head, const ListLink *Node);
// Returns the record that followed Entry. Entry's own links are left as they
// were: unlinking it twice corrupts the list.
ListLink *ListUnlink(ListLink *Entry);
