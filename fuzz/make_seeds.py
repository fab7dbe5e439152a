#!/usr/bin/env python3
"""Write the seed corpora of the fuzz harnesses: frames of the captures (a
real DHCP exchange, ARP traffic, truncated and malformed frames), DHCP
messages with malformed option areas, control-file texts and step sequences."""
import os
import random
import struct
import sys

root = os.path.dirname(os.path.abspath(__file__))
captures = os.path.join(root, '..', '..', 'shared', 'captures')


def pcap_frames(path, limit=None):
    data = open(path, 'rb').read()
    magic = data[:4]
    endian = '<' if magic in (b'\xd4\xc3\xb2\xa1', b'\x4d\x3c\xb2\xa1') else '>'
    off, out = 24, []
    while off + 16 <= len(data) and (limit is None or len(out) < limit):
        _, _, incl, _ = struct.unpack(endian + 'IIII', data[off:off + 16])
        out.append(data[off + 16:off + 16 + incl])
        off += 16 + incl
    return out


def dhcp(msg_type, options, chaddr=b'\x00\x1a\x2b\x3c\x4d\x5e', src=None, ports=(68, 67)):
    bootp = bytearray(236)
    bootp[0] = 1 if msg_type in (1, 3, 4, 7, 8) else 2
    bootp[1], bootp[2] = 1, 6
    bootp[28:34] = chaddr
    body = bytes(bootp) + b'\x63\x82\x53\x63' + bytes([53, 1, msg_type]) + options
    udp = struct.pack('>HHHH', ports[0], ports[1], 8 + len(body), 0) + body
    ip = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, bytes(4), b'\xff' * 4)
    eth = b'\xff' * 6 + (src or chaddr) + b'\x08\x00'
    return eth + ip + udp


def bootp_frame(src, sport, dport, op, options, sip=bytes(4), file=b'', cookie=b'\x63\x82\x53\x63',
                frag=0, tags=b''):
    """A BOOTP message as a rogue server or a spoofing client shapes it."""
    bootp = bytearray(236)
    bootp[0], bootp[1], bootp[2] = op, 1, 6
    bootp[28:34] = b'\x00\x1a\x2b\x00\x00\x01'
    bootp[108:108 + len(file)] = file
    body = bytes(bootp) + cookie + options + b'\xff'
    udp = struct.pack('>HHHH', sport, dport, 8 + len(body), 0) + body
    ip = struct.pack('>BBHHHBBH4s4s', 0x45, 0, 20 + len(udp), 0, frag, 64, 17, 0, sip, b'\xff' * 4)
    return b'\xff' * 6 + src + tags + b'\x08\x00' + ip + udp


def arp_frame(op, sha, spa, htype=1):
    body = struct.pack('>HHBBH', htype, 0x0800, 6, 4, op) + sha + spa + bytes(6) + b'\x0a\x00\x00\xfe'
    return b'\xff' * 6 + sha + b'\x08\x06' + body


# Ports of the frame harness's router, by the number its first byte gives.
ETH1, RA0, RA1, ETH2 = 0, 1, 2, 3
ROGUE = b'\x00\xee\x22\x33\x44\x55'
SERVER = b'\x00\x11\x22\x33\x44\x55'
CLIENT = b'\x00\x1a\x2b\x00\x00\x01'  # bound to 10.0.0.1 by the harness
VLAN2 = b'\x88\xa8\x00\x05\x81\x00\x00\x07'


def policy_frames():
    """Frames at each rule of the verdicts, for the frame harness."""
    offer, ack = bytes([53, 1, 2]), bytes([53, 1, 5])
    return {
        'rogue-offer-pad': (ETH1, bootp_frame(ROGUE, 67, 68, 2, b'\x00' + offer)),
        'rogue-ack-3pads': (ETH1, bootp_frame(ROGUE, 67, 68, 2, b'\x00\x00\x00' + ack)),
        'rogue-nak': (ETH1, bootp_frame(ROGUE, 67, 68, 2, bytes([53, 1, 6]))),
        'rogue-bootp-reply': (ETH1, bootp_frame(ROGUE, 67, 68, 2, b'')),
        'rogue-wrong-cookie': (ETH1, bootp_frame(ROGUE, 67, 68, 2, offer, cookie=b'\x63\x82\x53\x64')),
        'rogue-overload': (ETH1, bootp_frame(ROGUE, 67, 68, 2, bytes([52, 1, 1]), file=offer + b'\xff')),
        'rogue-other-sport': (ETH1, bootp_frame(ROGUE, 1067, 68, 2, offer)),
        'rogue-fragment': (ETH1, bootp_frame(ROGUE, 1067, 68, 1, offer, frag=0x2000)),
        'rogue-tagged': (ETH1, bootp_frame(ROGUE, 67, 68, 2, offer, tags=VLAN2)),
        'rogue-open-port': (ETH2, bootp_frame(ROGUE, 67, 68, 2, offer)),
        'server-padded-ack': (ETH1, bootp_frame(SERVER, 67, 68, 2, b'\x00' + ack + bytes([51, 4, 0, 1, 0x51, 0x80]))),
        'server-on-secure-port': (RA0, bootp_frame(SERVER, 67, 68, 2, offer, sip=b'\x0a\x00\x00\x63')),
        'client-spoofed-source': (RA0, bootp_frame(CLIENT, 68, 67, 1, bytes([53, 1, 3]), sip=b'\x0a\x00\x00\x63')),
        'client-own-source': (RA0, bootp_frame(CLIENT, 68, 67, 1, bytes([53, 1, 3]), sip=b'\x0a\x00\x00\x01')),
        'client-later-fragment': (RA0, bootp_frame(CLIENT, 68, 67, 1, b'', sip=b'\x0a\x00\x00\x63', frag=0x10)),
        'arp-request-unbound': (RA0, arp_frame(1, CLIENT, b'\x0a\x00\x00\x63')),
        'arp-reply-unbound': (RA0, arp_frame(2, CLIENT, b'\x0a\x00\x00\x63')),
        'arp-reply-bound': (RA0, arp_frame(2, CLIENT, b'\x0a\x00\x00\x01')),
        'arp-reply-zero': (RA0, arp_frame(2, CLIENT, bytes(4))),
        'arp-reply-wired': (ETH1, arp_frame(2, CLIENT, b'\x0a\x00\x00\x63')),
        'arp-other-op': (RA0, arp_frame(3, CLIENT, b'\x0a\x00\x00\x63')),
        'arp-other-hw': (RA0, arp_frame(2, CLIENT, b'\x0a\x00\x00\x63', htype=6)),
    }


def shaped_seeds():
    """Inputs that the frame harness shapes into frames: every port and
    setting of the switches, split buffers, random choices."""
    rng = random.Random(20261226)
    out = {}
    for settings in range(16):
        for port in range(4):
            split = rng.randrange(32)
            choices = bytes(rng.randrange(256) for _ in range(rng.randrange(40, 320)))
            out['shaped-%02d-%d' % (settings, port)] = bytes([port | 4 | split << 3, settings]) + choices
    return out


def write(harness, name, data):
    d = os.path.join(root, 'corpus', harness)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def main():
    for i, fr in enumerate(pcap_frames(os.path.join(captures, 'dhcp-rfc3004.pcap'))):
        write('frame', 'exchange-%d' % i, bytes([i % 2 == 0]) + fr)
    for i, fr in enumerate(pcap_frames(os.path.join(captures, 'arp-oobr.pcap'), 8)):
        write('frame', 'arp-%d' % i, b'\x01' + fr)
    for name in ('bootp_asan.pcap', 'bootp_asan-2.pcap', 'hncp_dhcpv4data-oobr.pcap', 'arp-too-long-tha.pcap'):
        fr = pcap_frames(os.path.join(captures, name))[0][:2000]
        write('frame', name.replace('.pcap', ''), b'\x01' + fr)
    malformed = {
        'opt-runs-past-end': bytes([12, 200]) + b'abc',
        'lease-truncated': bytes([51, 4, 0, 1]),
        'clientid-long': bytes([61, 60]) + bytes(range(60)) + b'\xff',
        'pad-codes': bytes([0, 0, 0, 12, 3]) + b'pc1' + b'\xff',
        'infinite-lease': bytes([51, 4, 0xff, 0xff, 0xff, 0xff, 255]),
    }
    for name, opts in malformed.items():
        write('frame', 'dhcp-' + name, b'\x01' + dhcp(3, opts))
        write('frame', 'ack-' + name, b'\x00' + dhcp(5, opts, src=b'\x00\x11\x22\x33\x44\x55', ports=(67, 68)))
    for name, (port, fr) in policy_frames().items():
        write('frame', 'policy-' + name, bytes([port]) + fr)
    for name, data in shaped_seeds().items():
        write('frame', name, data)
    texts = {
        'trust': b'\x00br-lan_1 00:11:22:33:44:55 br-lan_1 aa:bb:cc:dd:ee:ff\n',
        'secure': b'\x01br-lan_1 br-wan\n',
        'static': b'\x0200:aa:bb:cc:dd:ee 192.168.1.20 00:aa:bb:cc:dd:ef 192.168.1.21\n',
        'delete': b'\x03-s 00:aa:bb:cc:dd:ee -d -all\n',
        'enable': b'\x040\n',
        'escape': b'\x07x300\n',
        'nul': b'\x00br-lan_1\x00 00:11:22:33:44:55\n',
    }
    for name, t in texts.items():
        write('control_write', name, t)
    # sequence: write escape 0, secure, then a DISCOVER frame on ra0 (device 1), advance, read the table
    disc = dhcp(1, bytes([12, 3]) + b'pc1' + b'\xff')
    seq = (bytes([3, 7, 2]) + b'0\n' + bytes([3, 1, 9]) + b'br-lan_1\n' +
           bytes([0, 1]) + struct.pack('<H', len(disc)) + disc +
           bytes([1]) + struct.pack('<H', 300) + bytes([4, 8, 100]))
    write('sequence', 'exchange', seq)
    write('sequence', 'device-churn', bytes([2, 1, 4, 2, 1, 5, 1, 2, 3, 0, 1, 1, 0]))
    write('sequence', 'alloc-failure', bytes([5, 2, 0, 1]) + struct.pack('<H', len(disc)) + disc)


if __name__ == '__main__':
    sys.exit(main())
