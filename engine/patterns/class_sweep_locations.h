// The fixed locations of the class identifier and program name sweeps. Their
// order is the probing order and decides which probes count a check.
#pragma once

#include <array>
#include <string_view>

namespace vyr {

// Position matters here, not only membership. The empty first name stands for a key directly below
// the root, and callers choose the counted probes by a prefix length: 3 covers the empty name,
// Interface and TypeLib, while 2 stops after Interface. A name inserted near the front therefore
// shifts which probes count. ProbeClassKeys recognises "CLSID" by its text to decide on the server
// file, so that spelling must stay. The first five hook locations below repeat these names under
// Classes, in the same order.
inline constexpr std::array<std::string_view, 5> kClassKeyNames = {"", "Interface", "TypeLib",
                                                                   "CLSID", "AppID"};

// Always used after "Software\" or ".DEFAULT\Software\".
inline constexpr std::array<std::string_view, 25> kHookLocations = {
    "Classes",
    "Classes\\Interface",
    "Classes\\TypeLib",
    "Classes\\CLSID",
    "Classes\\AppID",
    "Microsoft\\Active Setup\\ClsIdFeature",
    "Microsoft\\Active Setup\\Installed Components",
    "Microsoft\\Code Store Database\\Distribution Units",
    "Microsoft\\Internet Explorer\\ToolBar",
    "Microsoft\\Internet Explorer\\ToolBar\\WebBrowser",
    "Microsoft\\Internet Explorer\\ToolBar\\ShellBrowser",
    "Microsoft\\Internet Explorer\\Explorer Bars",
    "Microsoft\\Internet Explorer\\URLSearchHooks",
    "Microsoft\\Internet Explorer\\Extensions",
    "Microsoft\\Internet Explorer\\Extensions\\CmdMapping",
    "Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellExecuteHooks",
    "Microsoft\\Windows\\CurrentVersion\\App Management\\ARPCache",
    "Microsoft\\Windows\\CurrentVersion\\policies\\Ext\\CLSID",
    "Microsoft\\Windows\\CurrentVersion\\Ext\\Settings",
    "Microsoft\\Windows\\CurrentVersion\\Ext\\Stats",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
    "Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler",
    "Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
};

}  // namespace vyr
