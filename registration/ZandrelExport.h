// What the module exports; everything else is hidden.
#pragma once

#define ZANDREL_API __attribute__((visibility("default")))
