#pragma once

#include "RecordFixture.h"

#include "model/Moment.h"

#include <NS/URL.h>

#include <string>
#include <vector>

// Records with real movies: the application delegate in place (for the Documents folder), small QuickTime movies
// written into Documents, moments whose "momentData" is a stored file, and no export left running afterwards.
class MomentMediaTest : public RecordTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static NS::URL documents();
    static std::string documentsPath(const std::string& name);
    // The names of the files in Documents, sorted.
    static std::vector<std::string> documentsFiles();

    struct Movie {
        int width { 64 };
        int height { 48 };
        int rotation { 0 }; // how a player turns the picture to show it
        int frames { 10 }; // at 10 per second; the first red, the others blue
    };
    // Writes the movie at Documents/`name` and returns its file URL.
    static NS::URL writeMovie(const std::string& name, const Movie& movie);
    static NS::Data movieBytes(const Movie& movie);

    // A saved moment of this media type whose "momentData" is a stored file of these bytes.
    static std::shared_ptr<Moment> storedMoment(int mediaType, const NS::Data& bytes, const std::string& fileName = {});

    // Runs the main loop until every export has reported (and its upload has finished).
    static void waitForExports();
};
