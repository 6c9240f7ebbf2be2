#pragma once

#include <string>

// What a track's file says of itself in its tags, for the desktop's media panel. Texts are UTF-8 (empty
// when the tag has none), numbers 0 when absent. The window goes on naming tracks by their files.
struct TrackTags
{
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    // The year or date of the recording as the tag writes it: "2024", "2024-05-01".
    std::string date;
    int trackNumber = 0;
    int discNumber = 0;
    // The cover: the picture's bytes as the file holds them and its MIME type; empty when there is none.
    std::string picture;
    std::string pictureMimeType;
};
