// Loading the plug-in and registering its script functions, as a host does.
#include <gtest/gtest.h>

#include "host/recording_host.h"

using vornix::host::Plugin;
using vornix::host::RecordingHost;

TEST(Entry, RegistersBothFunctionsInOrder) {
    RecordingHost host;
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    // The symbol is the address of the plug-in's own pointer variable, not its value, so every
    // later read through plugin_host shows what the plug-in holds at that moment: null before
    // init, then the host it was given.
    auto **plugin_host = static_cast<ZEB_Host **>(plugin.symbol("zeb_host"));
    ASSERT_NE(plugin_host, nullptr);
    EXPECT_EQ(*plugin_host, nullptr);
    ASSERT_TRUE(plugin.init(host));
    EXPECT_EQ(*plugin_host, &host);
    ASSERT_EQ(host.registrations.size(), 2u);
    const auto &whole = host.registrations[0];
    const auto &band = host.registrations[1];
    EXPECT_EQ(whole.name, "vornix_render");
    EXPECT_EQ(whole.argument_types, (std::vector<zeb_u32>{3, 3}));
    EXPECT_EQ(band.name, "vornix_render_threaded");
    EXPECT_EQ(band.argument_types, (std::vector<zeb_u32>{3, 3, 1, 1}));
    // The two registrations differ only in name, argument types and function, so the fields they
    // share are judged in one loop.
    for (const auto *r : {&whole, &band}) {
        EXPECT_EQ(r->return_type, 0u);
        EXPECT_EQ(r->return_class, "");
        EXPECT_EQ(r->last, 0u);
        for (const auto &c : r->argument_classes) EXPECT_EQ(c, "");
        // The script name carries no prefix but the exported function does: "vornix_render" has to
        // be registered with the address found as "__APIC__vornix_render".
        EXPECT_EQ(r->function, plugin.symbol(("__APIC__" + r->name).c_str()));
    }
    ASSERT_TRUE(plugin.exit());
    // Exit leaves the stored host pointer as init set it.
    EXPECT_EQ(*plugin_host, &host);
}

TEST(Entry, ASecondInitRegistersAgainAndANullHostRegistersNothing) {
    RecordingHost first, second;
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    auto **plugin_host = static_cast<ZEB_Host **>(plugin.symbol("zeb_host"));
    ASSERT_NE(plugin_host, nullptr);
    ASSERT_TRUE(plugin.init(first));
    ASSERT_TRUE(plugin.init(second));
    EXPECT_EQ(*plugin_host, &second);
    ASSERT_EQ(second.registrations.size(), 2u);
    EXPECT_EQ(second.registrations[0].name, "vornix_render");
    EXPECT_EQ(second.registrations[1].name, "vornix_render_threaded");
    // Still two, so the second init registered with the host it was given and not again with the
    // first.
    EXPECT_EQ(first.registrations.size(), 2u);

    // Plugin::init is called with a host object, so the null case goes through the raw entry
    // point.
    auto entry = reinterpret_cast<void (*)(ZEB_Host *)>(plugin.symbol("ZEB_Init"));
    ASSERT_NE(entry, nullptr);
    entry(nullptr);
    // A null host still replaces the stored pointer; only the registrations are skipped.
    EXPECT_EQ(*plugin_host, nullptr);
    EXPECT_EQ(first.registrations.size(), 2u);
    EXPECT_EQ(second.registrations.size(), 2u);
}

TEST(Entry, ExportsThePlainEntryNames) {
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    for (const char *name : {"ZEB_Init", "ZEB_Exit", "zeb_host", "__APIC__vornix_render",
                             "__APIC__vornix_render_threaded", "vornix_render", "vornix_render_threaded"})
        EXPECT_NE(plugin.symbol(name), nullptr) << name;
    // The kernels stay hidden (vornix::render::field_kernel_scalar).
    EXPECT_EQ(plugin.symbol("_ZN6vornix6render19field_kernel_scalarERKNS0_8FieldJobE"), nullptr);
}
