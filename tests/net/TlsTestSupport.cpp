/*
 * Makes the certificate set for the test run. The constructor writes a shell script into a
 * temporary directory and runs it there with the openssl command. get constructs one shared
 * instance on first use. Any failure is kept as text in problem_, which the tests read to decide
 * whether to skip.
 */
#include "tests/net/TlsTestSupport.h"

#include <sys/wait.h>

namespace tlstest {

namespace {

// Each certificate as the openssl command makes it. The expired one needs
// `openssl ca`, the only form that takes a start date in the past.
const char* const makeCertificates = R"sh(set -e
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
ca() { key "$1"; openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$2" \
         -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; }
leaf() { key "$1"; openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$4"
         openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
           -days 365 -extfile "$3" -out "$1.pem"; }
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > localhost.ext
printf 'subjectAltName=DNS:mail.other.example\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > other.ext
ca ca "Ravelin Test CA"
ca otherca "Ravelin Untrusted CA"
leaf server ca localhost.ext localhost
leaf wrongname ca other.ext mail.other.example
leaf untrusted otherca localhost.ext localhost
key selfsigned
openssl req -x509 -new -key selfsigned.key -out selfsigned.pem -days 365 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1
key expired
openssl req -new -key expired.key -out expired.csr -subj /CN=localhost
: > index.txt
echo 01 > serial
printf '[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n' > ca.cnf
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -notext \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile localhost.ext
)sh";

} // namespace

Certificates::Certificates()
{
    // Without openssl nothing is written. pem() and key() then name files that do not exist, and
    // problem() explains why.
    if (testsupport::findProgram("openssl").empty()) {
        problem_ = "the openssl command (Debian package openssl) is missing";
        return;
    }
    testsupport::writeFile(dir_.file("make.sh"), makeCertificates);
    // The script's output goes to make.log, so that a failure can report what openssl said.
    const int status = testsupport::runWithWatchdog("cd '" + dir_.path() + "' && sh make.sh >make.log 2>&1");
    // A script killed by a signal (not WIFEXITED) counts as a failure, the same as a non-zero
    // exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problem_ = "the openssl command could not make the test certificates:\n" +
                   testsupport::readFile(dir_.file("make.log"));
}

const Certificates& Certificates::get()
{
    // A function-local static is built once per process, and its initialisation is thread-safe.
    // The script runs at most once, even if it failed, and every later call sees the same problem.
    static const Certificates certificates;
    return certificates;
}

} // namespace tlstest
