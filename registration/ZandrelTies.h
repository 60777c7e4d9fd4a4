// The module's tie classes: one per pair of interface and implementation class.
#pragma once

#include "QorTie.h"
#include "ZandrelExport.h"

// Tie classes are declared here as their implementation classes land, in the order of the
// registration table.
