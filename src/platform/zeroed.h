// A fixed-size array of zero bytes for the index's large hash tables: from
// 1 MiB on taken straight from the system, which hands out zeroed pages, so
// that making a table costs no pass over it, on Linux in whole huge pages
// where the system has them to give, and mapped at once when asked.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace drombix {

/// When the pages of a large array are taken from the system.
enum class Pages {
    astouched,  ///< each as it is first touched: an array used only in part costs only that part
    now,        ///< all at once, mapped writable: for a table written all over soon
};

/// Memory for `bytes` zero bytes; throws std::bad_alloc when there is none.
void* zeroedalloc(std::size_t bytes, Pages pages = Pages::astouched);
/// Gives back memory from zeroedalloc of the same size.
void zeroedfree(void* p, std::size_t bytes) noexcept;
/// Maps the whole pages of `bytes` of memory at `p`, already allocated,
/// writable at once where the system can (one call rather than a fault for
/// each page as it is first written); elsewhere does nothing. Only the
/// speed depends on it.
void populate(void* p, std::size_t bytes) noexcept;

/// `n` elements whose every byte is zero: for types in which zero bytes
/// are the value of a default-made element.
template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are made and copied as bytes");

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t n, Pages pages = Pages::astouched)
        : p_(static_cast<T*>(zeroedalloc(n * sizeof(T), pages))), n_(n) {}
    ~ZeroedArray() {
        if (p_ != nullptr) zeroedfree(p_, n_ * sizeof(T));
    }
    ZeroedArray(const ZeroedArray&) = delete;
    ZeroedArray& operator=(const ZeroedArray&) = delete;
    ZeroedArray(ZeroedArray&& o) noexcept { swap(o); }
    ZeroedArray& operator=(ZeroedArray&& o) noexcept {
        swap(o);
        return *this;
    }
    void swap(ZeroedArray& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
    }

    std::size_t size() const { return n_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

}  // namespace drombix
