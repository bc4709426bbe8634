#pragma once

#include <QByteArray>

namespace lumivane::test {

// Answers recorded from python3-zeroconf in a test namespace (the same bytes seed the
// fuzz_dns_message corpus). The responder at 10.201.1.1 published "Chromecast-5f2a"
// (_googlecast._tcp, cast-5f2a.local.:8009, fn=Living Room TV, md=Chromecast) and "Salon"
// (_airplay._tcp, salon.local.:7000, model=AppleTV).

// Its answer to PTR queries for both types: two PTR answers (TTL 4500 s), then SRV, TXT, A
// (TTL 120 s for SRV and A) and NSEC records with the cache-flush bit, names compressed.
inline QByteArray recordedCastAndAirPlayAnswer()
{
    return QByteArray::fromHex(
        "000084000000000200000008085f616972706c6179045f746370056c6f63616c00000c0001000011940008"
        "0553616c6f6ec00c0b5f676f6f676c6563617374c015000c00010000119400120f4368726f6d6563617374"
        "2d35663261c0330573616c6f6ec01a002f800100001194000ac05d0000000400000008c05d000180010000"
        "007800040ac90101c02b0010800100001194000e0d6d6f64656c3d4170706c655456c02b00218001000000"
        "780008000000001b58c05dc04b00218001000000780012000000001f4909636173742d35663261c01ac04b"
        "0010800100001194002011666e3d4c6976696e6720526f6f6d2054560d6d643d4368726f6d6563617374c0"
        "c9000180010000007800040ac90101c0c9002f800100001194000ac0c90000000400000008");
}

// The goodbye when "Chromecast-5f2a" was withdrawn: its PTR, SRV, TXT and A with TTL 0.
inline QByteArray recordedCastGoodbye()
{
    return QByteArray::fromHex(
        "0000840000000004000000000b5f676f6f676c6563617374045f746370056c6f63616c00000c0001000000"
        "0000120f4368726f6d65636173742d35663261c00cc02e00218001000000000012000000001f4909636173"
        "742d35663261c01dc02e0010800100000000002011666e3d4c6976696e6720526f6f6d2054560d6d643d43"
        "68726f6d6563617374c052000180010000000000040ac90101");
}

} // namespace lumivane::test
