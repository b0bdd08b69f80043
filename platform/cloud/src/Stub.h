/*
 * Gives an entry point a body that throws std::logic_error when called.
 */
#pragma once
#include <stdexcept>
#define CLOUD_STUB() throw std::logic_error("not yet available")
