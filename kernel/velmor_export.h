// Marks what the kernel library exports; everything else stays hidden.
#pragma once

#define VELMOR_API __attribute__((visibility("default")))
