#pragma once
// Resource numbers shared by ostrevan.rc and the code.
#define IDI_APP_ICON 101
