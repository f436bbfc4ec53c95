#include "connections/record/OpzioniPermesse.h"

#include <gtest/gtest.h>

namespace Nivara {
namespace {

TEST(OpzioniPermesse, OnlyTheListedOptionsPassEveryOtherIsNamed)
{
    struct Caso {
        const char* opzioni;
        QStringList fuori;
    };
    const Caso casi[] = {
        // Allowed, in every spelling ssh reads.
        {"-p 2222 -p2222 -l admin -ladmin -4 -6 -C -4C -Cp 2222", {}},
        {"-o ConnectTimeout=5 -oServerAliveInterval=30 -o serveralivecountmax=3 -o StrictHostKeyChecking=yes", {}},
        {"-o StrictHostKeyChecking=ask -oSTRICTHOSTKEYCHECKING=accept-new", {}},
        {"-o HostKeyAlgorithms=+ssh-rsa -o KexAlgorithms=curve25519-sha256 -o Ciphers=aes128-ctr,aes256-gcm@openssh.com",
         {}},
        {"-o MACs=hmac-sha2-256 -o PubkeyAcceptedAlgorithms=^rsa-sha2-512 -o PreferredAuthentications=publickey,password",
         {}},
        {"-o Compression=yes -o LogLevel=ERROR -o Port=2222 -o User=admin", {}},
        {"\t-p\t2222  ", {}},
        // Local files, local commands, forwarding, other configuration.
        {"-E /home/u/.bashrc -v -oHostKeyAlias=$({touch,/tmp/x})", {"-E /home/u/.bashrc", "-v", "-oHostKeyAlias=$({touch,/tmp/x})"}},
        {"-A -a -X -Y -f -N -T -t -G -q -v -V -x", {"-A", "-a", "-X", "-Y", "-f", "-N", "-T", "-t", "-G", "-q", "-v",
                                                   "-V", "-x"}},
        {"-R 8080:localhost:80 -L 5000:h:5000 -D 1080", {"-R 8080:localhost:80", "-L 5000:h:5000", "-D 1080"}},
        {"-F /tmp/cfg -i /tmp/key -I /lib/x.so -J salto -S /tmp/s -W h:22 -w 0:0 -b 10.0.0.1 -B eth0 -c aes -m hmac",
         {"-F /tmp/cfg", "-i /tmp/key", "-I /lib/x.so", "-J salto", "-S /tmp/s", "-W h:22", "-w 0:0", "-b 10.0.0.1",
          "-B eth0", "-c aes", "-m hmac"}},
        {"-o ForwardAgent=yes -oforwardagent=yes -o UserKnownHostsFile=/tmp/k -o IdentityAgent=/tmp/a",
         {"-o ForwardAgent=yes", "-oforwardagent=yes", "-o UserKnownHostsFile=/tmp/k", "-o IdentityAgent=/tmp/a"}},
        {"-o CertificateFile=/tmp/c -o ProxyCommand=nc -oLocalCommand=id -o IdentityFile=/tmp/k",
         {"-o CertificateFile=/tmp/c", "-o ProxyCommand=nc", "-oLocalCommand=id", "-o IdentityFile=/tmp/k"}},
        // Checking host keys stays on; values stay one plain word; a value is never an option.
        {"-o StrictHostKeyChecking=no -oStrictHostKeyChecking=off", {"-o StrictHostKeyChecking=no",
                                                                    "-oStrictHostKeyChecking=off"}},
        {"-o User=\"a\" -o Port=22=23 -o Port= -o Port", {"-o User=\"a\"", "-o Port=22=23", "-o Port=", "-o Port"}},
        {"-l -oProxyCommand=nc -p", {"-l -oProxyCommand=nc", "-p"}},
        {"-4A -Cv", {"-4A", "-Cv"}},
        // Not options at all: ssh would take them for the host and a command.
        {"host id -- -", {"host", "id", "--", "-"}},
    };
    for (const Caso& caso : casi)
        EXPECT_EQ(OpzioniPermesse::Fuori(QString::fromUtf8(caso.opzioni)), caso.fuori) << caso.opzioni;
}

} // namespace
} // namespace Nivara
