// An array that grows in fixed chunks: elements never move, and growing
// copies nothing. The index's chains and block lists grow to tens of
// megabytes one element at a time; as vectors, each doubling would copy
// them into fresh memory that the system must zero first.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace drombix {

// A chunk's elements are made one at a time as they are added, not all at
// its allocation: the memory of a chunk is then touched only as far as it
// is used, and the lists of a short text (a thousand names of the 4096 of
// their first chunk of records) would take fresh pages for the whole chunk.
template <typename T, std::size_t ChunkBits>
class Segmented {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "chunks come from the plain operator new");

public:
    static constexpr std::size_t kChunk = std::size_t{1} << ChunkBits;

    Segmented() = default;
    ~Segmented() {
        for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
    }
    Segmented(const Segmented&) = delete;
    Segmented& operator=(const Segmented&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) { return chunks_[i >> ChunkBits].get()[i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> ChunkBits].get()[i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }

    /// A default-made element at the end.
    T& emplace_back() {
        if ((size_ & (kChunk - 1)) == 0 && (size_ >> ChunkBits) == chunks_.size()) {
            std::unique_ptr<T, Release> chunk(static_cast<T*>(::operator new(sizeof(T) * kChunk)));
            chunks_.push_back(std::move(chunk));
        }
        T* const p = &(*this)[size_];
        ::new (static_cast<void*>(p)) T();
        ++size_;
        return *p;
    }
    void push_back(const T& v) { emplace_back() = v; }

    /// The index of the element at `p`, which must be one of this array's;
    /// a look through the chunks, for the few callers that hold a pointer.
    std::size_t indexof(const T* p) const {
        const std::less<const T*> before;
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const T* first = chunks_[c].get();
            if (!before(p, first) && before(p, first + kChunk)) return (c << ChunkBits) + static_cast<std::size_t>(p - first);
        }
        return size_;
    }

private:
    // Gives a chunk's memory back; its elements are taken apart before.
    struct Release {
        void operator()(T* p) const noexcept { ::operator delete(static_cast<void*>(p)); }
    };
    std::vector<std::unique_ptr<T, Release>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace drombix
