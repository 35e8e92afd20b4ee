// Regular files mapped read-only, so that the bytes a reader never touches
// cost neither memory nor time.
//
// Another process may cut a file short while it is mapped. Touching a page
// past the new end would then raise SIGBUS and end the program; instead, a
// handler installed with the first map puts zero pages in place of the lost
// part of the map and notes it, and wasCutShort() tells the reader afterwards
// that what it read is not the file. Faults outside our maps go on to the
// handler that was there before (or end the program as they would have).
// Maps may be made, read and dropped on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

class FileMap {
public:
    FileMap() = default;
    ~FileMap() { unmap(); }
    FileMap(FileMap&& other) noexcept;
    FileMap& operator=(FileMap&& other) noexcept;
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;

    // Maps the first size bytes (size > 0) of the open regular file fd. False,
    // with errorCode an errno value, when the map cannot be made; ENFILE when
    // too many maps are open at once to watch them all.
    bool map(int fd, std::size_t size, int& errorCode);
    void unmap();

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // True when part of the map had to be replaced by zeros because the file
    // had become shorter: its bytes past that point are not the file's.
    bool wasCutShort() const;

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mappedSize = 0;
    int m_slot = -1;
};

} // namespace base
