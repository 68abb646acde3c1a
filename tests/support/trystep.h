#pragma once
// Qt's QTRY_ macros look again every 50 ms. The tests wait, one after another,
// for many things that come within milliseconds (a preview playing, a child
// gone, a jump heard), and would see each up to 50 ms late: these look every
// 10 ms. Time-outs and failure reports are Qt's own. Every test program is
// built with this header included first (tests/CMakeLists.txt).
#include <QtTest>

#if !defined(QTRY_IMPL) || !defined(QTRY_LOOP_IMPL) || !defined(QTRY_TIMEOUT_DEBUG_IMPL)
#error "This Qt builds its QTRY_ macros otherwise: tests/support/trystep.h needs a look"
#endif

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                           \
    const int qt_test_step = timeout < 350 ? timeout / 7 + 1 : 10;         \
    const int qt_test_timeoutValue = timeout;                              \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) }           \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
