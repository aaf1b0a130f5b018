#pragma once
// Early return for a run of calls that each return an EFI_STATUS: the first
// failure leaves the function as it is, so that none is dropped on the way.

#include "uefi/base.h"

#define RETURN_IF_ERROR(Expression)                                   \
  do {                                                                \
    EFI_STATUS returnIfErrorStatus_ = (Expression);                   \
    if (EFI_ERROR(returnIfErrorStatus_)) return returnIfErrorStatus_; \
  } while (0)
