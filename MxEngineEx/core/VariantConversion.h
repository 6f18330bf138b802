// A number out of a variant of any type, as every framework part reads variables.
#pragma once

#include "platform/variant/Variant.h"

// Integers give their value (unsigned and 64-bit ones their low 32 bits), floats are truncated toward zero,
// texts read as their leading integer, booleans as 1 or 0; any other type gives 0.
int VariantToInt(const mx::Variant& value);
// Integers and floats as float, texts read as their leading number, booleans as 1.0 or 0.0; any other type
// gives 0.0.
float VariantToFloat(const mx::Variant& value);
