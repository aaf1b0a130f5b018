/*
 * Links and unlinks records in a circular list whose head is itself a link, so an empty list needs
 * no special branch.
 */
#include "utility/list.h"

ListLink *ListInit(ListLink *Head) {
  Head->Next = Head;
  Head->Prev = Head;
  return Head;
}

ListLink *ListPushFront(ListLink *Head, ListLink *Entry) {
  Entry->Next = Head->Next;
  Entry->Prev = Head;
  // Must precede the next line: with Head->Next already changed, this would set Entry's own Prev
  // to Entry.
  Head->Next->Prev = Entry;
  Head->Next = Entry;
  return Head;
}

ListLink *ListPushBack(ListLink *Head, ListLink *Entry) {
  Entry->Next = Head;
  Entry->Prev = Head->Prev;
  Head->Prev->Next = Entry;
  Head->Prev = Entry;
  return Head;
}

ListLink *ListFirst(const ListLink *Head) { return Head->Next; }

ListLink *ListNext(const ListLink *Head, const ListLink *Node) { return Node->Next; }

ListLink *ListPrev(const ListLink *Head, const ListLink *Node) { return Node->Prev; }

BOOLEAN ListHasNoEntries(const ListLink *Head) { return Head->Next == Head; }

BOOLEAN ListIsHead(const ListLink *Head, const ListLink *Node) { return Head == Node; }

// Head is excluded because an empty list's Head->Prev is Head itself.
BOOLEAN ListIsLast(const ListLink *Head, const ListLink *Node) { return Node != Head && Head->Prev == Node; }

ListLink *ListUnlink(ListLink *Entry) {
  ListLink *next = Entry->Next;
  Entry->Prev->Next = next;
  next->Prev = Entry->Prev;
  return next;
}
