#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A dark or gain reference of the DE-20 kept for export as an MRC file in the program's "DE_FlatField"
// folder.
class RefImage {
public:
    RefImage();

    // Keeps at most 127 characters.
    void SetName(const std::string& fileName);
    // Copies width x height values; an empty size or no source leaves the record empty.
    void SetData(int32_t width, int32_t height, const float* source);
    // The program folder, "\DE_FlatField\" and the name.
    std::string GetPath() const;
    // Writes the reference file, creating the folder when missing; the file is replaced only by a complete
    // new one. False for an empty record or when any step fails.
    bool Save();

    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> data;
    char name[128];
};
