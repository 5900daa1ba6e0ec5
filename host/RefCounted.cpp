/*
 * Defines the virtual destructor through which Release() destroys the derived object.
 */
#include "RefCounted.h"

ZelPolyRefCounted::~ZelPolyRefCounted() = default;
