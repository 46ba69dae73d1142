// The utility library's string lists and hashes.
#include "qarn_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "orve_standin.h"
#include "qarn_lists.h"
#include "world_store.h"

using namespace orve_standin;

// ---- string list ----
// One allocation: a hidden block head, the header, then the entry array that
// ppszItem points at. The entries' texts are packed into chunks that the list
// owns, so a list filled with many short names costs a few allocations, not one
// per name; the chunks go when the list is freed (or emptied with ClearSzList).

namespace {

// A chunk of packed texts.
struct TextChunk {
    TextChunk* next;
    size_t used;
    size_t size;
    char bytes[1];
};

// What precedes a list's header in its allocation.
struct ListBlock {
    TextChunk* texts;  // the chunk filled last, then the older ones
    QARNSZLIST list;
};

const size_t kFirstChunkBytes = 512;
const size_t kMaxChunkBytes = 64 * 1024;

ListBlock* BlockOf(PQARNSZLIST list) {
    return reinterpret_cast<ListBlock*>(reinterpret_cast<char*>(list) - offsetof(ListBlock, list));
}

size_t ListBytes(int capacity) { return sizeof(ListBlock) + sizeof(char*) * static_cast<size_t>(capacity); }

// Frees the list's texts; with `keepFirst` the oldest chunk stays, emptied, for
// the list's next use.
void ReleaseTexts(PQARNSZLIST list, bool keepFirst) {
    ListBlock* block = BlockOf(list);
    TextChunk* chunk = block->texts;
    block->texts = nullptr;
    while (chunk) {
        TextChunk* next = chunk->next;
        if (keepFirst && !next) {
            chunk->used = 0;
            block->texts = chunk;
        } else {
            free(chunk);
        }
        chunk = next;
    }
}

// Room for `length` bytes among the list's texts, or null.
char* TextRoom(PQARNSZLIST list, size_t length) {
    ListBlock* block = BlockOf(list);
    TextChunk* chunk = block->texts;
    if (!chunk || chunk->size - chunk->used < length) {
        size_t size = chunk ? std::min(chunk->size * 2, kMaxChunkBytes) : kFirstChunkBytes;
        if (size < length) size = length;
        auto* grown = static_cast<TextChunk*>(malloc(offsetof(TextChunk, bytes) + size));
        if (!grown) return nullptr;
        *grown = TextChunk{chunk, 0, size, {0}};
        block->texts = chunk = grown;
    }
    char* room = chunk->bytes + chunk->used;
    chunk->used += length;
    return room;
}

void FreeList(PQARNSZLIST list) {
    ReleaseTexts(list, false);
    free(BlockOf(list));
}

const int kMinCapacity = 8;

// A new list or hash made by `alloc` with room for `capacity` entries, at least
// kMinCapacity; null with kErrBadArgument for a negative capacity, kErrNoMemory
// when `alloc` fails.
template <typename Table>
Table* NewWithCapacity(int capacity, Table* (*alloc)(int)) {
    if (capacity < 0) {
        ORVE_SET_ERROR(kErrBadArgument);
        return nullptr;
    }
    Table* table = alloc(capacity < kMinCapacity ? kMinCapacity : capacity);
    if (!table) ORVE_SET_ERROR(kErrNoMemory);
    return table;
}

// Freed lists wait here, a few per thread, for a list of the same capacity. A
// walk that makes and frees lists for every item then does not hand large
// blocks to malloc and back each time, which would make malloc sort every small
// block freed since.
class SpareLists {
  public:
    SpareLists() = default;
    SpareLists(const SpareLists&) = delete;
    SpareLists& operator=(const SpareLists&) = delete;
    // Lists freed after this (by destructors that run later at exit) go to malloc.
    ~SpareLists() {
        for (int i = 0; i < count_; ++i) FreeList(lists_[i]);
        count_ = 0;
        closed_ = true;
    }
    // A spare list of that capacity, or null.
    PQARNSZLIST Take(int capacity) {
        for (int i = 0; i < count_; ++i) {
            if (lists_[i]->nAlloc != capacity) continue;
            PQARNSZLIST list = lists_[i];
            lists_[i] = lists_[--count_];
            return list;
        }
        return nullptr;
    }
    // False when the list is not kept (the caller frees it).
    bool Keep(PQARNSZLIST list) {
        if (closed_ || count_ == kCount || list->nAlloc > kMaxCapacity) return false;
        lists_[count_++] = list;
        return true;
    }

  private:
    static const int kCount = 8;
    static const int kMaxCapacity = 4096;
    PQARNSZLIST lists_[kCount] = {};
    int count_ = 0;
    bool closed_ = false;
};

thread_local SpareLists tSpareLists;

// Under AddressSanitizer every list goes back to malloc, so that a use of a freed
// list is still caught.
#if defined(__SANITIZE_ADDRESS__)
const bool kKeepSpareLists = false;
#else
const bool kKeepSpareLists = true;
#endif

PQARNSZLIST AllocList(int capacity) {
    // Only the header is cleared: an entry is written before it is in use.
    PQARNSZLIST list = kKeepSpareLists ? tSpareLists.Take(capacity) : nullptr;
    if (!list) {
        auto* block = static_cast<ListBlock*>(malloc(ListBytes(capacity)));
        if (!block) return nullptr;
        block->texts = nullptr;
        list = &block->list;
    }
    *list = QARNSZLIST{};
    list->nAlloc = capacity;
    list->ppszItem = reinterpret_cast<char**>(BlockOf(list) + 1);
    return list;
}

bool GrowList(PQARNSZLIST* list) {
    PQARNSZLIST old = *list;
    if (old->nAlloc > (1 << 28)) return false;
    int capacity = old->nAlloc * 2;
    auto* block = static_cast<ListBlock*>(realloc(BlockOf(old), ListBytes(capacity)));
    if (!block) return false;
    PQARNSZLIST grown = &block->list;
    grown->ppszItem = reinterpret_cast<char**>(block + 1);
    grown->nAlloc = capacity;
    *list = grown;
    return true;
}

}  // namespace

PQARNSZLIST orve_standin::NewSzList(int capacity) { return NewWithCapacity(capacity, AllocList); }

namespace {

// Appends a copy of the `length` bytes at `text` (a null entry for null text).
int PushCopy(PQARNSZLIST* list, const char* text, size_t length) {
    if (!list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if ((*list)->nItem >= (*list)->nAlloc && !GrowList(list)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    char* copy = nullptr;
    if (text) {
        if (!(copy = TextRoom(*list, length + 1))) {
            ORVE_SET_ERROR(kErrNoMemory);
            return -1;
        }
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    PQARNSZLIST l = *list;
    l->ppszItem[l->nItem] = copy;
    if (copy) l->cbStrings += static_cast<int>(length) + 1;
    return l->nItem++;
}

}  // namespace

int orve_standin::SzListPush(PQARNSZLIST* list, const char* text) {
    return PushCopy(list, text, text ? strlen(text) : 0);
}

const char* QARNCSzListGet(PQARNSZLIST list, int index) {
    ORVE_FAULT_POINT(nullptr);
    if (!list || index < 0 || index >= list->nItem) return nullptr;
    return list->ppszItem[index];
}

PQARNSZLIST QARNCSzListAlloc(int capacity) {
    ORVE_FAULT_POINT(nullptr);
    return NewSzList(capacity);
}

int QARNCSzListPush(PQARNSZLIST* list, const char* text) {
    ORVE_FAULT_POINT(-1);
    return SzListPush(list, text);
}

namespace {

// Whether two entries are the same under the list's flags.
bool SameEntry(const QARNSZLIST& list, const char* a, const char* b) {
    if (!a || !b) return a == b;
    if (!(list.fFlags & QARNSZLIST_FLAG_CASELESS)) return strcmp(a, b) == 0;
    std::string upperA, upperB;
    if (UpperUtf8(a, &upperA) && UpperUtf8(b, &upperB)) return upperA == upperB;
    return strcasecmp(a, b) == 0;
}

int FindEntry(const QARNSZLIST& list, const char* text) {
    for (int i = 0; i < list.nItem; ++i)
        if (SameEntry(list, list.ppszItem[i], text)) return i;
    return -1;
}

}  // namespace

int QARNCSzListFind(PQARNSZLIST list, const char* text) {
    ORVE_FAULT_POINT(-1);
    if (!list || !text) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    return FindEntry(*list, text);
}

int QARNCSzListInsert(PQARNSZLIST* list, int index, const char* text) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list || index < 0 || index > (*list)->nItem) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if ((*list)->fFlags & QARNSZLIST_FLAG_UNIQUE) {
        const int present = FindEntry(**list, text);
        if (present >= 0) return present;
    }
    const int last = SzListPush(list, text);
    if (last < 0) return -1;
    char** items = (*list)->ppszItem;
    char* entry = items[last];
    memmove(items + index + 1, items + index, sizeof(char*) * static_cast<size_t>(last - index));
    items[index] = entry;
    return index;
}

int QARNCSzListOr(PQARNSZLIST* list, PQARNSZLIST other) {
    ORVE_FAULT_POINT(-1);
    if (!list || !*list || !other) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (int i = 0; i < other->nItem; ++i) {
        const char* entry = other->ppszItem[i];
        if (!entry || FindEntry(**list, entry) >= 0) continue;
        if (SzListPush(list, entry) < 0) return -1;
        ++added;
    }
    return added;
}

int QARNCStrSep(const char* text, const char* separators, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!text || !separators || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (const char* start = text;;) {
        const size_t length = strcspn(start, separators);
        if (length > 0) {
            if (PushCopy(list, start, length) < 0) return -1;
            ++added;
        }
        if (start[length] == '\0') break;
        start += length + 1;
    }
    return added;
}

int QARNCSzListRemove(PQARNSZLIST list, int index) {
    ORVE_FAULT_POINT(-1);
    if (!list || index < 0 || index >= list->nItem) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    // The text's bytes stay among the list's texts until the list goes.
    const char* text = list->ppszItem[index];
    if (text) list->cbStrings -= static_cast<int>(strlen(text)) + 1;
    memmove(list->ppszItem + index, list->ppszItem + index + 1,
            sizeof(char*) * static_cast<size_t>(list->nItem - index - 1));
    --list->nItem;
    return 0;
}

int QARNCSzListSortItems(PQARNSZLIST list, int flags) {
    ORVE_FAULT_POINT(-1);
    if (!list || (flags != 0 && flags != 1)) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    const bool ascending = flags == 1;
    std::sort(list->ppszItem, list->ppszItem + list->nItem, [ascending](const char* a, const char* b) {
        if (!a || !b) return !a && b;
        const int order = strcmp(a, b);
        return ascending ? order < 0 : order > 0;
    });
    return 0;
}

void orve_standin::ClearSzList(PQARNSZLIST list) {
    ReleaseTexts(list, true);
    list->nItem = 0;
    list->cbStrings = 0;
}

void QARNCSzListFree(PQARNSZLIST list) {
    ORVE_FAULT_POINT_RELEASE();
    if (!list) return;
    if (!kKeepSpareLists) return FreeList(list);
    ReleaseTexts(list, true);
    if (!tSpareLists.Keep(list)) FreeList(list);
}

// ---- string hash ----
// Open addressing with linear probing in one allocation (header, then slots); it
// doubles when three quarters of the slots are in use.

namespace {

unsigned long HashOf(const char* key) {
    unsigned long hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) hash = hash * 33 + *p;
    return hash;
}

PQARNSZHASH AllocHash(int slots) {
    size_t bytes = sizeof(QARNSZHASH) + sizeof(QARNSZHASH_SLOT) * static_cast<size_t>(slots);
    auto* hash = static_cast<PQARNSZHASH>(calloc(1, bytes));
    if (!hash) return nullptr;
    hash->nSlot = slots;
    hash->pSlots = reinterpret_cast<QARNSZHASH_SLOT*>(hash + 1);
    return hash;
}

// The slot that holds `key`, or the free slot where it belongs.
QARNSZHASH_SLOT* SlotFor(PQARNSZHASH hash, const char* key) {
    size_t index = HashOf(key) % static_cast<size_t>(hash->nSlot);
    for (;;) {
        QARNSZHASH_SLOT* slot = &hash->pSlots[index];
        if (!slot->szKey || strcmp(slot->szKey, key) == 0) return slot;
        index = (index + 1) % static_cast<size_t>(hash->nSlot);
    }
}

bool GrowHash(PQARNSZHASH* hash) {
    PQARNSZHASH old = *hash;
    if (old->nSlot > (1 << 27)) return false;
    PQARNSZHASH grown = AllocHash(old->nSlot * 2);
    if (!grown) return false;
    for (int i = 0; i < old->nSlot; ++i) {
        if (!old->pSlots[i].szKey) continue;
        *SlotFor(grown, old->pSlots[i].szKey) = old->pSlots[i];
    }
    grown->nItem = old->nItem;
    grown->cbStrings = old->cbStrings;
    grown->fFlags = old->fFlags;
    free(old);
    *hash = grown;
    return true;
}

int TextBytes(const char* text) { return text ? static_cast<int>(strlen(text)) + 1 : 0; }

}  // namespace

PQARNSZHASH orve_standin::NewSzHash(int capacity) { return NewWithCapacity(capacity, AllocHash); }

int orve_standin::SzHashSet(PQARNSZHASH* hash, const char* key, const char* value) {
    if (!hash || !*hash || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    if (((*hash)->nItem + 1) * 4 > (*hash)->nSlot * 3 && !GrowHash(hash)) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    char* valueCopy = value ? strdup(value) : nullptr;
    if (value && !valueCopy) {
        ORVE_SET_ERROR(kErrNoMemory);
        return -1;
    }
    PQARNSZHASH h = *hash;
    QARNSZHASH_SLOT* slot = SlotFor(h, key);
    if (slot->szKey) {
        h->cbStrings -= TextBytes(slot->szValue);
        free(slot->szValue);
    } else {
        if (!(slot->szKey = strdup(key))) {
            free(valueCopy);
            ORVE_SET_ERROR(kErrNoMemory);
            return -1;
        }
        h->cbStrings += TextBytes(key);
        ++h->nItem;
    }
    slot->szValue = valueCopy;
    h->cbStrings += TextBytes(valueCopy);
    return 0;
}

const char* QARNCSzHashGetValue(PQARNSZHASH hash, const char* key) {
    ORVE_FAULT_POINT(nullptr);
    if (!hash || !key) return nullptr;
    QARNSZHASH_SLOT* slot = SlotFor(hash, key);
    return slot->szKey ? slot->szValue : nullptr;
}

PQARNSZHASH QARNCSzHashAlloc(int capacity) {
    ORVE_FAULT_POINT(nullptr);
    return NewSzHash(capacity);
}

int QARNCSzHashSetValue(PQARNSZHASH* hash, const char* key, const char* value) {
    ORVE_FAULT_POINT(-1);
    return SzHashSet(hash, key, value);
}

int QARNCSzHashRemoveKey(PQARNSZHASH hash, const char* key) {
    ORVE_FAULT_POINT(-1);
    if (!hash || !key) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    QARNSZHASH_SLOT* slot = SlotFor(hash, key);
    if (!slot->szKey) return 0;
    hash->cbStrings -= TextBytes(slot->szKey) + TextBytes(slot->szValue);
    free(slot->szKey);
    free(slot->szValue);
    *slot = QARNSZHASH_SLOT{};
    --hash->nItem;
    // Slots after the freed one in its probe run move up to where they belong.
    const size_t slots = static_cast<size_t>(hash->nSlot);
    size_t hole = static_cast<size_t>(slot - hash->pSlots);
    for (size_t next = (hole + 1) % slots; hash->pSlots[next].szKey; next = (next + 1) % slots) {
        const size_t home = HashOf(hash->pSlots[next].szKey) % slots;
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (!movable) continue;
        hash->pSlots[hole] = hash->pSlots[next];
        hash->pSlots[next] = QARNSZHASH_SLOT{};
        hole = next;
    }
    return 0;
}

int QARNCSzHashEnumKey(PQARNSZHASH hash, PQARNSZLIST* list) {
    ORVE_FAULT_POINT(-1);
    if (!hash || !list || !*list) {
        ORVE_SET_ERROR(kErrBadArgument);
        return -1;
    }
    int added = 0;
    for (int i = 0; i < hash->nSlot; ++i) {
        if (!hash->pSlots[i].szKey) continue;
        if (SzListPush(list, hash->pSlots[i].szKey) < 0) return -1;
        ++added;
    }
    return added;
}

void QARNCSzHashFree(PQARNSZHASH hash) {
    ORVE_FAULT_POINT_RELEASE();
    if (!hash) return;
    for (int i = 0; i < hash->nSlot; ++i) {
        free(hash->pSlots[i].szKey);
        free(hash->pSlots[i].szValue);
    }
    free(hash);
}
