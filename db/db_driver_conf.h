#pragma once
#include <memory>
#include <string>

class db_link;

// How the link to the server is protected.
//   disabled         clear text (a loopback socket needs nothing more)
//   required         encrypted, or no connection; the certificate is checked
//                    against ssl_ca when one is given
//   verify_identity  encrypted, the certificate signed by ssl_ca and naming
//                    the host connected to
// `unset` takes the default: verify_identity with an ssl_ca, else disabled.
// `invalid` is a value the configuration does not know: no connection is made.
enum class db_ssl_mode { unset, disabled, required, verify_identity, invalid };

// Connection settings of the database driver, filled by the configuration loader.
// Empty or zero fields get the driver's defaults when it connects.
struct db_driver_conf {
    // One host, or a comma-separated list of `host` or `host:port` entries
    // (the nodes of a replicated cluster): connects go to the first that
    // answers, in this order; entries without a port take `port`.
    std::string host;
    std::string user;
    std::string password;
    std::string database;
    unsigned int port = 0;
    std::string socket;  // no configuration key; empty means "no socket"
    unsigned long clientflags = 0;

    std::string ssl_ca;    // PEM file of the authority that signed the server's certificate
    std::string ssl_cert;  // PEM file of the station's own certificate, when the server asks for one
    std::string ssl_key;   // its private key
    db_ssl_mode ssl_mode = db_ssl_mode::unset;

    // Read and write timeout of every statement, in seconds; 0 = none. A
    // statement held up longer (a half-open link, a server-wide lock) fails
    // as a lost connection and is not run again.
    unsigned int query_timeout = 10;

    // Where the drivers made from these settings report their link (the
    // status line's db= field); none when null.
    std::shared_ptr<db_link> link;
};
