// Symbol visibility for the platform layer (the host application's libraries).
#pragma once

#define ZELHOST_API __attribute__((visibility("default")))
