// Marks what the HTTP agent library exports; everything else stays hidden.
#pragma once

#define ORVEX_API __attribute__((visibility("default")))
