#pragma once

#include <algorithm>
#include <vector>

// Array.removeObject: removes the first element equal to `object`; the others keep their order and later equal
// elements stay. Nothing happens when there is none. Texts compare by their characters; records are held as
// shared pointers and compare by identity (the client hands out one live object per record).
template <class T, class U> void removeObject(std::vector<T>& array, const U& object)
{
    auto found = std::find(array.begin(), array.end(), object);
    if (found != array.end())
        array.erase(found);
}
