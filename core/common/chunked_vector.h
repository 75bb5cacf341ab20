#pragma once
// A sequence that grows at its end without moving what it holds: elements
// live in fixed-size chunks, allocated as they fill. Appending costs the
// element alone (plus, once per chunk, a chunk), never a relocation of the
// whole list, and element addresses stay valid until the element is
// removed. Index access is a shift and a mask; iterators are random access.
// Used for lists that grow page by page to many thousands of entries, where
// a vector's doubling would stall the one append that crosses a power of two.

#include <algorithm>
#include <cassert>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

template <typename T, std::size_t kChunkShift = 8>
class ChunkedVector {
  static_assert(kChunkShift > 0 && kChunkShift < 24);

 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkShift;

  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;

  template <bool kConst>
  class Iterator {
    using Owner = std::conditional_t<kConst, const ChunkedVector, ChunkedVector>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<kConst, const T*, T*>;
    using reference = std::conditional_t<kConst, const T&, T&>;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t at) : owner_(owner), at_(at) {}
    // A mutable iterator converts to a const one, not the other way.
    template <bool kOther>
      requires(kConst && !kOther)
    Iterator(const Iterator<kOther>& other) : owner_(other.owner_), at_(other.at_) {}

    reference operator*() const { return (*owner_)[at_]; }
    pointer operator->() const { return &(*owner_)[at_]; }
    reference operator[](difference_type n) const { return (*owner_)[at_ + static_cast<std::size_t>(n)]; }

    Iterator& operator++() { ++at_; return *this; }
    Iterator operator++(int) { Iterator old = *this; ++at_; return old; }
    Iterator& operator--() { --at_; return *this; }
    Iterator operator--(int) { Iterator old = *this; --at_; return old; }
    Iterator& operator+=(difference_type n) { at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n); return *this; }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

   private:
    template <bool>
    friend class Iterator;
    Owner* owner_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  ChunkedVector() = default;
  ChunkedVector(std::initializer_list<T> items) { append(items.begin(), items.end()); }
  template <std::input_iterator It>
  ChunkedVector(It first, It last) { append(first, last); }
  ChunkedVector(const ChunkedVector& other) { append(other.begin(), other.end()); }
  ChunkedVector(ChunkedVector&& other) noexcept
      : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
  ChunkedVector& operator=(const ChunkedVector& other) {
    if (this != &other) {
      ChunkedVector copy(other);
      swap(copy);
    }
    return *this;
  }
  ChunkedVector& operator=(ChunkedVector&& other) noexcept {
    if (this != &other) {
      clear();
      chunks_ = std::move(other.chunks_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~ChunkedVector() { clear(); }

  void swap(ChunkedVector& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(size_, other.size_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t at) {
    assert(at < size_);
    return chunks_[at >> kChunkShift]->items()[at & (kChunkSize - 1)];
  }
  const T& operator[](std::size_t at) const {
    assert(at < size_);
    return chunks_[at >> kChunkShift]->items()[at & (kChunkSize - 1)];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const std::size_t slot = size_ & (kChunkSize - 1);
    if (slot == 0 && (size_ >> kChunkShift) == chunks_.size()) chunks_.emplace_back(new Chunk);  // left uninitialised: elements are built in place
    T* at = chunks_[size_ >> kChunkShift]->items() + slot;
    std::construct_at(at, std::forward<Args>(args)...);
    ++size_;
    return *at;
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  template <std::input_iterator It>
  void append(It first, It last) {
    for (; first != last; ++first) emplace_back(*first);
  }
  // Moves every element of `items` to the end.
  template <typename Range>
  void append_moved(Range&& items) {
    for (auto& item : items) emplace_back(std::move(item));
  }

  void pop_back() {
    assert(size_ > 0);
    --size_;
    std::destroy_at(element(size_));
    release_unused();
  }
  // Keeps the first `count` elements; a larger count changes nothing.
  void truncate(std::size_t count) {
    while (size_ > count) {
      --size_;
      std::destroy_at(element(size_));
    }
    release_unused();
  }
  void clear() { truncate(0); }

 private:
  // Raw storage for one chunk; its elements are constructed one by one.
  struct Chunk {
    alignas(T) std::byte storage[sizeof(T) * kChunkSize];
    T* items() { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* items() const { return std::launder(reinterpret_cast<const T*>(storage)); }
  };

  T* element(std::size_t at) { return chunks_[at >> kChunkShift]->items() + (at & (kChunkSize - 1)); }
  // Frees the chunks past the last element.
  void release_unused() {
    const std::size_t needed = (size_ + kChunkSize - 1) >> kChunkShift;
    if (chunks_.size() > needed) chunks_.resize(needed);
    if (chunks_.empty()) chunks_.shrink_to_fit();
  }

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace ostrel
