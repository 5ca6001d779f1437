// Loading the plug-in and registering its script functions, as a host does.
#include <gtest/gtest.h>

#include "host/host.h"

using vornix_host::Plugin;
using vornix_host::StandInHost;

TEST(Entry, RegistersBothFunctionsInOrder) {
    StandInHost host;
    Plugin plugin(VORNIX_PLUGIN_PATH);
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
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
    for (const auto *r : {&whole, &band}) {
        EXPECT_EQ(r->return_type, 0u);
        EXPECT_EQ(r->return_class, "");
        EXPECT_EQ(r->last, 0u);
        for (const auto &c : r->argument_classes) EXPECT_EQ(c, "");
        EXPECT_EQ(r->function, plugin.symbol(("__APIC__" + r->name).c_str()));
    }
    ASSERT_TRUE(plugin.exit());
    EXPECT_EQ(*plugin_host, &host);
}
