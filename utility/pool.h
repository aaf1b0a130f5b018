#pragma once
// Pool memory. Everything the shell allocates is boot-services data taken from
// the firmware's pool through these operations; the *OfType forms exist for
// the rare buffer that must outlive boot services.

#include "uefi/base.h"
#include "uefi/boot_services.h"

VOID *PoolAllocOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size);
VOID *PoolAllocClearedOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size);
VOID *PoolDuplicateOfType(EFI_MEMORY_TYPE MemoryType, UINTN Size, const VOID *Source);
VOID *PoolResizeOfType(EFI_MEMORY_TYPE MemoryType, UINTN OldSize, UINTN NewSize, VOID *OldBuffer);

// NULL when the pool is exhausted. Contents undefined.
VOID *PoolAlloc(UINTN Size);
VOID *PoolAllocCleared(UINTN Size);
VOID *PoolDuplicate(UINTN Size, const VOID *Source);
// A new zero-filled buffer holding the first min(OldSize, NewSize) bytes of
// OldBuffer (which may be NULL); OldBuffer is freed only when that succeeds.
VOID *PoolResize(UINTN OldSize, UINTN NewSize, VOID *OldBuffer);
// Buffer must be a pool buffer, never NULL.
VOID PoolRelease(VOID *Buffer);

// Move-only owner of one pool buffer; releases it when it goes out of scope.
template <typename T>
class PoolPtr {
 public:
  constexpr PoolPtr() = default;
  constexpr explicit PoolPtr(T *Pointer) : Pointer_(Pointer) {}
  PoolPtr(const PoolPtr &) = delete;
  PoolPtr &operator=(const PoolPtr &) = delete;
  PoolPtr(PoolPtr &&Other) : Pointer_(Other.Release()) {}
  PoolPtr &operator=(PoolPtr &&Other) {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  ~PoolPtr() { Reset(); }

  T *Get() const { return Pointer_; }
  T *operator->() const { return Pointer_; }
  T &operator*() const { return *Pointer_; }
  T &operator[](UINTN Index) const { return Pointer_[Index]; }
  explicit operator bool() const { return Pointer_ != NULL; }

  // Gives the buffer to the caller, who frees it.
  T *Release() {
    T *pointer = Pointer_;
    Pointer_ = NULL;
    return pointer;
  }
  void Reset(T *Pointer = NULL) {
    if (Pointer_ != NULL && Pointer_ != Pointer) PoolRelease(Pointer_);
    Pointer_ = Pointer;
  }

 private:
  T *Pointer_ = NULL;
};

// Room for a short buffer on the stack, from pool for a longer one: under
// some firmware every pool call costs a page allocation.
template <typename T, UINTN Count>
class ShortBuffer {
 public:
  // Room for Bytes (once); NULL when the pool has none.
  T *Room(UINTN Bytes) {
    if (Bytes <= sizeof(Inline_)) return Inline_;
    Pooled_.Reset(static_cast<T *>(PoolAlloc(Bytes)));
    return Pooled_.Get();
  }

 private:
  T Inline_[Count];
  PoolPtr<T> Pooled_;
};

// A typed cleared allocation of Count elements, owned.
template <typename T>
PoolPtr<T> PoolNewCleared(UINTN Count = 1) {
  return PoolPtr<T>(static_cast<T *>(PoolAllocCleared(Count * sizeof(T))));
}
