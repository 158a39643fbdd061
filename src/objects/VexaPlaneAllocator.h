#pragma once
// The allocator of the segmenter's label plane and label tables. A whole 4096 x 4096 image needs a 64 MiB plane
// and 20 MiB of label and object tables, and fresh pages cost far more than the labelling itself: zero-filling
// them up front would make every new segmenter pay for each page, used or not, before the first row. New elements
// are therefore left uninitialised (the labelling writes every entry before it reads it), and large blocks ask for
// transparent huge pages so that the pages that are touched cost one fault per 2 MiB.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// Raw storage behind VexaPlaneAllocator: at least `bytes` bytes, suitably aligned for any element type; throws
// std::bad_alloc when memory runs out. Release with vexaPlaneFree.
void *vexaPlaneAllocate(size_t bytes);
void vexaPlaneFree(void *p) noexcept;

template <class T> class VexaPlaneAllocator {
public:
    using value_type = T;

    VexaPlaneAllocator() noexcept = default;
    template <class U> VexaPlaneAllocator(const VexaPlaneAllocator<U> &) noexcept {}

    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(vexaPlaneAllocate(n * sizeof(T)));
    }
    void deallocate(T *p, size_t) noexcept { vexaPlaneFree(p); }

    // resize() default-initialises: plain integers and records stay as the pages give them.
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const VexaPlaneAllocator<U> &) const noexcept { return true; }
    template <class U> bool operator!=(const VexaPlaneAllocator<U> &) const noexcept { return false; }
};

// A vector whose resize() leaves the new entries unwritten; assign(n, 0) still fills.
template <class T> using VexaPlane = std::vector<T, VexaPlaneAllocator<T>>;
