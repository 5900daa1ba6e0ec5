// Symbol visibility of the library: only what is marked VM_API is exported.
#pragma once

#define VM_API __attribute__((visibility("default")))
