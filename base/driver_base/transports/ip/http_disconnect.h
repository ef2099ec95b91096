// The disconnect steps of a master over HTTP, which its family's base driver
// speaks for: the requests to its address. Header only: the families of
// _Korrin derive their steps from it.
#pragma once

#include "driver_base/master/disconnect.h"

namespace velmora::korrin::ip {

struct HttpDisconnectSteps : master::DisconnectSteps {
    // The requests that other threads start to the master (a timer's run)
    // end at once.
    void name(const master::Disconnect& d, tk::Teardown& torn) {
        torn.add(tk::get(d.self, "baseDrv"_n), tk::get(d.self, "address"_n));
    }
    // A request still waiting for the master's answer is cut off: it would
    // hold the master's exchanges (the last requests among them) until its
    // time-out.
    void wake(const master::Disconnect& d) {
        tk::call_method(tk::get(d.self, "baseDrv"_n), "_abortExchanges"_n,
                        tk::get(d.self, "address"_n));
    }
    // The master's connection pool goes, and its idle connections close.
    void after(const master::Disconnect& d, tk::Steps& steps) {
        steps.run([&] {
            tk::call_method(tk::get(d.self, "baseDrv"_n), "_dropPool"_n,
                            tk::get(d.self, "address"_n));
        });
    }
};

}  // namespace velmora::korrin::ip
