// The host's side of the interface. The host implements every operation; the
// plug-in reaches it through zeb_host. Position 0 is the destructor (two slots),
// position p >= 1 is slot p + 1. Only positions 4, 5, 7, 10 and 18 are called by
// the plug-in; the others keep their places under neutral names.
#ifndef VORNIX_CONTRACT_HOST_H
#define VORNIX_CONTRACT_HOST_H

#include "types.h"

// One 8-byte cell of a script call's argument array.
union _zebargcell {
    ZEB_Object *o;  // type code 3: an object pointer in all 8 bytes
    zeb_s32 i;      // type code 1: a 32-bit integer in the low half
    zeb_u64 raw;    // the whole cell
};
static_assert(sizeof(_zebargcell) == 8);

// A registered script function: receives the call's argument cells.
typedef void (*ZEB_ScriptFunction)(_zebargcell *arguments);

class ZEB_EXPORT ZEB_Host {
public:
    // [a][b] non-zero: an object of class a may be used where class b is required.
    zeb_u8 class_compat_map[ZEB_CLASS_LIMIT][ZEB_CLASS_LIMIT];

    ZEB_Host();                                  // clears the map
    ZEB_Host(const ZEB_Host &other);             // copies the whole map
    ZEB_Host &operator=(const ZEB_Host &other);  // copies the whole map

    // Formats into a per-thread buffer of 131072 bytes (cut to fit) and hands the
    // text to zebPrint. A null format prints nothing.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // True when class a may be used as class b; identifiers of ZEB_CLASS_LIMIT or more never may.
    bool isCompatible(zeb_u32 a, zeb_u32 b) const {
        return a < ZEB_CLASS_LIMIT && b < ZEB_CLASS_LIMIT && class_compat_map[a][b] != 0;
    }

    /*   0 */ virtual ~ZEB_Host();
    /*   1 */ virtual void zebHostEntry1() = 0;
    /*   2 */ virtual void zebHostEntry2() = 0;
    /*   3 */ virtual void zebHostEntry3() = 0;
    /*   4 */ virtual ZEB_Object *zebNewObjectByID(zeb_u32 class_id) = 0;  // new object, owned by the caller
    /*   5 */ virtual void zebDeleteObject(ZEB_Object *object) = 0;        // destroys an owned object; never null
    /*   6 */ virtual void zebHostEntry6() = 0;
    /*   7 */ virtual void zebRegisterFunction(ZEB_ScriptFunction function, const char *name, zeb_u32 return_type,
                                               const char *return_class, zeb_u32 argument_count,
                                               const zeb_u32 *argument_types, const char **argument_classes,
                                               zeb_u32 last) = 0;
    /*   8 */ virtual void zebHostEntry8() = 0;
    /*   9 */ virtual void zebHostEntry9() = 0;
    /*  10 */ virtual ZEB_Object *zebNewPooledObjectByID(zeb_u32 class_id,
                                                         zeb_u32 pool_priority) = 0;  // may come from a pool
    /*  11 */ virtual void zebHostEntry11() = 0;
    /*  12 */ virtual void zebHostEntry12() = 0;
    /*  13 */ virtual void zebHostEntry13() = 0;
    /*  14 */ virtual void zebHostEntry14() = 0;
    /*  15 */ virtual void zebHostEntry15() = 0;
    /*  16 */ virtual void zebHostEntry16() = 0;
    /*  17 */ virtual void zebHostEntry17() = 0;
    /*  18 */ virtual void zebPrint(const char *text) = 0;  // prints a finished text
    /*  19 */ virtual void zebHostEntry19() = 0;
    /*  20 */ virtual void zebHostEntry20() = 0;
    /*  21 */ virtual void zebHostEntry21() = 0;
    /*  22 */ virtual void zebHostEntry22() = 0;
    /*  23 */ virtual void zebHostEntry23() = 0;
    /*  24 */ virtual void zebHostEntry24() = 0;
    /*  25 */ virtual void zebHostEntry25() = 0;
    /*  26 */ virtual void zebHostEntry26() = 0;
    /*  27 */ virtual void zebHostEntry27() = 0;
    /*  28 */ virtual void zebHostEntry28() = 0;
    /*  29 */ virtual void zebHostEntry29() = 0;
    /*  30 */ virtual void zebHostEntry30() = 0;
    /*  31 */ virtual void zebHostEntry31() = 0;
    /*  32 */ virtual void zebHostEntry32() = 0;
    /*  33 */ virtual void zebHostEntry33() = 0;
    /*  34 */ virtual void zebHostEntry34() = 0;
    /*  35 */ virtual void zebHostEntry35() = 0;
    /*  36 */ virtual void zebHostEntry36() = 0;
    /*  37 */ virtual void zebHostEntry37() = 0;
    /*  38 */ virtual void zebHostEntry38() = 0;
    /*  39 */ virtual void zebHostEntry39() = 0;
    /*  40 */ virtual void zebHostEntry40() = 0;
    /*  41 */ virtual void zebHostEntry41() = 0;
    /*  42 */ virtual void zebHostEntry42() = 0;
    /*  43 */ virtual void zebHostEntry43() = 0;
    /*  44 */ virtual void zebHostEntry44() = 0;
    /*  45 */ virtual void zebHostEntry45() = 0;
    /*  46 */ virtual void zebHostEntry46() = 0;
    /*  47 */ virtual void zebHostEntry47() = 0;
    /*  48 */ virtual void zebHostEntry48() = 0;
    /*  49 */ virtual void zebHostEntry49() = 0;
    /*  50 */ virtual void zebHostEntry50() = 0;
    /*  51 */ virtual void zebHostEntry51() = 0;
    /*  52 */ virtual void zebHostEntry52() = 0;
    /*  53 */ virtual void zebHostEntry53() = 0;
    /*  54 */ virtual void zebHostEntry54() = 0;
    /*  55 */ virtual void zebHostEntry55() = 0;
    /*  56 */ virtual void zebHostEntry56() = 0;
    /*  57 */ virtual void zebHostEntry57() = 0;
    /*  58 */ virtual void zebHostEntry58() = 0;
    /*  59 */ virtual void zebHostEntry59() = 0;
    /*  60 */ virtual void zebHostEntry60() = 0;
    /*  61 */ virtual void zebHostEntry61() = 0;
    /*  62 */ virtual void zebHostEntry62() = 0;
    /*  63 */ virtual void zebHostEntry63() = 0;
    /*  64 */ virtual void zebHostEntry64() = 0;
    /*  65 */ virtual void zebHostEntry65() = 0;
    /*  66 */ virtual void zebHostEntry66() = 0;
    /*  67 */ virtual void zebHostEntry67() = 0;
    /*  68 */ virtual void zebHostEntry68() = 0;
    /*  69 */ virtual void zebHostEntry69() = 0;
    /*  70 */ virtual void zebHostEntry70() = 0;
    /*  71 */ virtual void zebHostEntry71() = 0;
    /*  72 */ virtual void zebHostEntry72() = 0;
    /*  73 */ virtual void zebHostEntry73() = 0;
    /*  74 */ virtual void zebHostEntry74() = 0;
    /*  75 */ virtual void zebHostEntry75() = 0;
    /*  76 */ virtual void zebHostEntry76() = 0;
    /*  77 */ virtual void zebHostEntry77() = 0;
    /*  78 */ virtual void zebHostEntry78() = 0;
    /*  79 */ virtual void zebHostEntry79() = 0;
    /*  80 */ virtual void zebHostEntry80() = 0;
    /*  81 */ virtual void zebHostEntry81() = 0;
    /*  82 */ virtual void zebHostEntry82() = 0;
    /*  83 */ virtual void zebHostEntry83() = 0;
    /*  84 */ virtual void zebHostEntry84() = 0;
    /*  85 */ virtual void zebHostEntry85() = 0;
    /*  86 */ virtual void zebHostEntry86() = 0;
    /*  87 */ virtual void zebHostEntry87() = 0;
    /*  88 */ virtual void zebHostEntry88() = 0;
    /*  89 */ virtual void zebHostEntry89() = 0;
    /*  90 */ virtual void zebHostEntry90() = 0;
    /*  91 */ virtual void zebHostEntry91() = 0;
    /*  92 */ virtual void zebHostEntry92() = 0;
    /*  93 */ virtual void zebHostEntry93() = 0;
    /*  94 */ virtual void zebHostEntry94() = 0;
    /*  95 */ virtual void zebHostEntry95() = 0;
    /*  96 */ virtual void zebHostEntry96() = 0;
    /*  97 */ virtual void zebHostEntry97() = 0;
    /*  98 */ virtual void zebHostEntry98() = 0;
    /*  99 */ virtual void zebHostEntry99() = 0;
    /* 100 */ virtual void zebHostEntry100() = 0;
    /* 101 */ virtual void zebHostEntry101() = 0;
    /* 102 */ virtual void zebHostEntry102() = 0;
    /* 103 */ virtual void zebHostEntry103() = 0;
    /* 104 */ virtual void zebHostEntry104() = 0;
    /* 105 */ virtual void zebHostEntry105() = 0;
    /* 106 */ virtual void zebHostEntry106() = 0;
    /* 107 */ virtual void zebHostEntry107() = 0;
    /* 108 */ virtual void zebHostEntry108() = 0;
    /* 109 */ virtual void zebHostEntry109() = 0;
    /* 110 */ virtual void zebHostEntry110() = 0;
    /* 111 */ virtual void zebHostEntry111() = 0;
    /* 112 */ virtual void zebHostEntry112() = 0;
    /* 113 */ virtual void zebHostEntry113() = 0;
    /* 114 */ virtual void zebHostEntry114() = 0;
    /* 115 */ virtual void zebHostEntry115() = 0;
    /* 116 */ virtual void zebHostEntry116() = 0;
    /* 117 */ virtual void zebHostEntry117() = 0;
    /* 118 */ virtual void zebHostEntry118() = 0;
    /* 119 */ virtual void zebHostEntry119() = 0;
    /* 120 */ virtual void zebHostEntry120() = 0;
    /* 121 */ virtual void zebHostEntry121() = 0;
    /* 122 */ virtual void zebHostEntry122() = 0;
    /* 123 */ virtual void zebHostEntry123() = 0;
    /* 124 */ virtual void zebHostEntry124() = 0;
    /* 125 */ virtual void zebHostEntry125() = 0;
    /* 126 */ virtual void zebHostEntry126() = 0;
    /* 127 */ virtual void zebHostEntry127() = 0;
    /* 128 */ virtual void zebHostEntry128() = 0;
    /* 129 */ virtual void zebHostEntry129() = 0;
    /* 130 */ virtual void zebHostEntry130() = 0;
    /* 131 */ virtual void zebHostEntry131() = 0;
    /* 132 */ virtual void zebHostEntry132() = 0;
    /* 133 */ virtual void zebHostEntry133() = 0;
    /* 134 */ virtual void zebHostEntry134() = 0;
    /* 135 */ virtual void zebHostEntry135() = 0;
    /* 136 */ virtual void zebHostEntry136() = 0;
    /* 137 */ virtual void zebHostEntry137() = 0;
    /* 138 */ virtual void zebHostEntry138() = 0;
    /* 139 */ virtual void zebHostEntry139() = 0;
};

ZEB_PIN_OFFSET(ZEB_Host, class_compat_map, 8)
static_assert(sizeof(ZEB_Host) == 8 + ZEB_CLASS_LIMIT * ZEB_CLASS_LIMIT);

#endif
