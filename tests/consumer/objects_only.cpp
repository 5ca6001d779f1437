// Own ZEB_Host and ZEB_Object classes with the object interface code alone (no
// host kit), as a host or another plug-in defines them: it links, the library's
// members and defaults answer, and the host's map starts cleared.
#include <cstdio>
#include <string>

#include <vornix/host/host_base.h>
// The chief header by its name under objects/, which stays supported.
#include <vornix/objects/interface.h>

namespace {

class PrintingHost : public vornix::host::HostBase {
public:
    std::string printed;
    ZEB_Object *zebNewObjectByID(zeb_u32) override { return nullptr; }
    ZEB_Object *zebNewPooledObjectByID(zeb_u32, zeb_u32) override { return nullptr; }
    void zebDeleteObject(ZEB_Object *object) override { delete object; }
    void zebRegisterFunction(ZEB_ScriptFunction, const char *, zeb_u32, const char *, zeb_u32, const zeb_u32 *,
                             const char **, zeb_u32) override {}
    void zebPrint(const char *text) override { printed += text; }
};

constexpr zeb_u32 kOwnClass = 200;

class Seven : public ZEB_Object {
public:
    Seven() { class_id = kOwnClass; }
    zeb_u32 zebArrayGetNumElements() override { return 7; }
};

}  // namespace

int main() {
    PrintingHost host;
    const zeb_u32 before = ZEB_Object::object_counter;
    ZEB_Object *object = new Seven;  // the library's operator new
    host.printf("%u elements, width %u", object->zebArrayGetNumElements(), object->zebArrayGetWidth());
    const bool counted = ZEB_Object::object_counter == before + 1 && zeb_is_live(object);
    host.zebDeleteObject(object);
    const bool cleared = !host.isCompatible(kOwnClass, kOwnClass) && !host.isCompatible(ZEB_CLASS_FLOAT_ARRAY, 20);
    if (host.printed != "7 elements, width 0" || !counted || !cleared || ZEB_Object::object_counter != before) {
        std::fprintf(stderr, "objects_only: printed \"%s\", counted %d, map cleared %d\n", host.printed.c_str(),
                     counted, cleared);
        return 1;
    }
    std::printf("ok: own host and object classes on the object interface code alone\n");
    return 0;
}
