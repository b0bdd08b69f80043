#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A field of this process's /proc status in kilobytes ("VmRSS:" resident now, "VmHWM:" the peak), 0 when absent.
inline long long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field))
            return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}
