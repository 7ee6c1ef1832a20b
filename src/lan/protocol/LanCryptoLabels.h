#pragma once

// Every fixed label that the LAN cryptography mixes into a derivation or
// authenticates, in one place so both ends and all layers agree on them.
// Changing any of them breaks compatibility with every paired peer.
namespace LanCryptoLabels {

// Mixed into the session key derived from a peer's shared secret (22 bytes).
inline constexpr char SessionKey[] = "PMLT/v3/session-key/01";
static_assert(sizeof(SessionKey) - 1 == 22, "the session-key label is 22 bytes");

// HKDF info texts of the pairing exchange built on X25519.
inline constexpr char PairingSecret[] = "PMLT/v3/pairing-secret/01";
inline constexpr char PairingConfirm[] = "PMLT/v3/pairing-confirm/01";

// HKDF info texts of the two direction keys of a connection.
inline constexpr char ClientToHostKey[] = "PMLT/v3/client-to-host/01";
inline constexpr char HostToClientKey[] = "PMLT/v3/host-to-client/01";

// Authenticated with every secret protected at rest.
inline constexpr char AtRestContext[] = "Pelmora LAN";

// Authentication proofs over the two auth nonces (14 bytes each).
inline constexpr char ServerProof[] = "PMLT-srv-proof";
inline constexpr char ClientProof[] = "PMLT-cli-proof";
static_assert(sizeof(ServerProof) - 1 == 14 && sizeof(ClientProof) - 1 == 14, "proof labels are 14 bytes");

// Direction keys of a connection, derived from its session key.
inline constexpr char ClientToHostRecordKey[] = "PMLT/c2h/v3";
inline constexpr char HostToClientRecordKey[] = "PMLT/h2c/v3";

// Pairing without a secret on the wire.
inline constexpr char PairCommit[] = "PMLT/pair/commit/v3";
inline constexpr char PairTranscript[] = "PMLT/pair/v3";
inline constexpr char PairCode[] = "PMLT/pair/sas";
inline constexpr char PairSecretInfo[] = "PMLT/pair/secret/v3";
inline constexpr char PairHostConfirm[] = "PMLT/pair/host-confirm";
inline constexpr char PairClientConfirm[] = "PMLT/pair/client-confirm";

} // namespace LanCryptoLabels
