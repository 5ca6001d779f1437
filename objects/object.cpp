// Lifecycle of the object record: counting, tags, pool handle and memory.
#include "../contract/object.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "heap.h"
#include "../contract/zeb_host.h"

zeb_u32 ZEB_Object::object_counter = 0;

namespace {
// The counter stays a plain exported u32; hosts may construct and destroy objects
// on several threads, so every update is atomic. It wraps modulo 2^32.
void count(zeb_u32 delta) {
    std::atomic_ref<zeb_u32>(ZEB_Object::object_counter).fetch_add(delta, std::memory_order_relaxed);
}
}  // namespace

ZEB_Object::ZEB_Object() {
    count(1);
    validation_tag = ZEB_TAG_ALIVE;
    pool_handle[0] = 0;
}

ZEB_Object::ZEB_Object(const ZEB_Object &other) : class_id(other.class_id), validation_tag(other.validation_tag) {
    pool_handle[0] = other.pool_handle[0];
    pool_handle[1] = other.pool_handle[1];
}

ZEB_Object &ZEB_Object::operator=(const ZEB_Object &other) {
    class_id = other.class_id;
    validation_tag = other.validation_tag;
    pool_handle[0] = other.pool_handle[0];
    pool_handle[1] = other.pool_handle[1];
    return *this;
}

// The object sources are built with -fno-lifetime-dse: hosts read the tag and
// the cleared handle half of a destroyed record, so these stores must survive.
ZEB_Object::~ZEB_Object() {
    count(static_cast<zeb_u32>(-1));
    validation_tag = ZEB_TAG_DESTROYED;
    pool_handle[0] = 0;
}

void *ZEB_Object::operator new(std::size_t size) noexcept {
    return vornix::objects::take<vornix::objects::Block::object>(size, false);
}

void *ZEB_Object::operator new(std::size_t, void *place) noexcept { return place; }

// The block may hold a destroyed record (the deleting destructor) or a live one
// (released without destruction), so the handle is read as bytes, not as a member.
void ZEB_Object::operator delete(void *block) {
    if (block == nullptr) return;
    zeb_u32 handle[2];
    std::memcpy(handle, static_cast<const unsigned char *>(block) + 16, sizeof handle);  // pool_handle, pinned at 16
    if (handle[0] != 0) {
        // A pooled block belongs to the host's pool: keep it.
        std::printf("[---] delete: object is pooled (handle=%08x:%08x)!!\n", handle[0], handle[1]);
        return;
    }
    vornix::objects::give_back<vornix::objects::Block::object>(block);
}

ZEB_Object *ZEB_Object::zebNew(void *context) {
    ZEB_Object *object = zebNewObject();
    if (object == nullptr) return nullptr;
    object->pool_handle[0] = 0;
    object->zebOperatorInit(context, this);
    return object;
}

ZEB_Object *ZEB_Object::zebNewPooled(void *context, zeb_u32 pool_priority) {
    ZEB_Object *object = zeb_host != nullptr ? zeb_host->zebNewPooledObjectByID(class_id, pool_priority) : nullptr;
    if (object == nullptr) {
        object = zebNewObject();
        if (object == nullptr) return nullptr;
        object->pool_handle[0] = 0;
    }
    object->zebOperatorInit(context, this);
    return object;
}
