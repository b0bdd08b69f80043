// Part of every test program that signs teachers up: their password hashes cost the least Argon2id allows.
#include <Cloud/Testing.h>

namespace {

const bool quickPasswordHashes = [] {
    Cloud::testing::setQuickPasswordHashes(true);
    return true;
}();

}
