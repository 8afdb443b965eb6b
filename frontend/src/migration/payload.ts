// The migration payload on the wire: message `migration.Payload` with its nested `OtpParameters`. Only which
// fields exist and when each is written are ours; varints, tags and lengths are the library's.
import { BinaryReader, BinaryWriter, WireType } from '@bufbuild/protobuf/wire';
import { MigrationError } from './migrationAccount';

export const Algorithm = { UNSPECIFIED: 0, SHA1: 1, SHA256: 2, SHA512: 3, MD5: 4 } as const;
export const DigitCount = { UNSPECIFIED: 0, SIX: 1, EIGHT: 2 } as const;
export const OtpType = { UNSPECIFIED: 0, HOTP: 1, TOTP: 2 } as const;

/**
 * One account as the payload holds it. Reading fills every field (proto3: absent reads as 0 or empty);
 * writing emits exactly the fields that are set, zero and empty values included.
 */
export interface OtpParameters {
  secret?: Uint8Array;
  name?: string;
  issuer?: string;
  algorithm?: number;
  digits?: number;
  type?: number;
  counter?: number;
}

export interface Payload {
  otpParameters: OtpParameters[];
  version?: number;
  batchSize?: number;
  batchIndex?: number;
  batchId?: number;
}

function expectWireType(actual: WireType, expected: WireType): void {
  if (actual !== expected) {
    throw new MigrationError('Invalid payload');
  }
}

function readOtpParameters(bytes: Uint8Array): Required<OtpParameters> {
  const entry: Required<OtpParameters> = {
    secret: new Uint8Array(0),
    name: '',
    issuer: '',
    algorithm: 0,
    digits: 0,
    type: 0,
    counter: 0,
  };
  const reader = new BinaryReader(bytes);
  while (reader.pos < reader.len) {
    const [field, wireType] = reader.tag();
    switch (field) {
      case 1:
        expectWireType(wireType, WireType.LengthDelimited);
        entry.secret = reader.bytes();
        break;
      case 2:
        expectWireType(wireType, WireType.LengthDelimited);
        entry.name = reader.string();
        break;
      case 3:
        expectWireType(wireType, WireType.LengthDelimited);
        entry.issuer = reader.string();
        break;
      case 4:
        expectWireType(wireType, WireType.Varint);
        entry.algorithm = reader.int32();
        break;
      case 5:
        expectWireType(wireType, WireType.Varint);
        entry.digits = reader.int32();
        break;
      case 6:
        expectWireType(wireType, WireType.Varint);
        entry.type = reader.int32();
        break;
      case 7:
        expectWireType(wireType, WireType.Varint);
        entry.counter = Number(reader.uint64());
        break;
      default:
        reader.skip(wireType, field);
    }
  }
  return entry;
}

/**
 * Decodes a payload: unknown fields are skipped by their wire type, each field 1 adds an account, any other
 * field keeps its last occurrence. Every decoder failure becomes "Invalid payload": the library's texts may
 * describe the bytes, which hold secrets.
 */
export function decodePayload(bytes: Uint8Array): Payload & { otpParameters: Required<OtpParameters>[] } {
  try {
    const payload: Payload & { otpParameters: Required<OtpParameters>[] } = { otpParameters: [] };
    const reader = new BinaryReader(bytes);
    while (reader.pos < reader.len) {
      const [field, wireType] = reader.tag();
      if (field === 1) {
        expectWireType(wireType, WireType.LengthDelimited);
        payload.otpParameters.push(readOtpParameters(reader.bytes()));
      } else if (field >= 2 && field <= 5) {
        expectWireType(wireType, WireType.Varint);
        const value = reader.int32();
        const name = (['version', 'batchSize', 'batchIndex', 'batchId'] as const)[field - 2];
        payload[name] = value;
      } else {
        reader.skip(wireType, field);
      }
    }
    return payload;
  } catch (error) {
    if (error instanceof MigrationError) {
      throw error;
    }
    throw new MigrationError('Invalid payload');
  }
}

function writeOtpParameters(writer: BinaryWriter, entry: OtpParameters): void {
  if (entry.secret !== undefined) {
    writer.tag(1, WireType.LengthDelimited).bytes(entry.secret);
  }
  if (entry.name !== undefined) {
    writer.tag(2, WireType.LengthDelimited).string(entry.name);
  }
  if (entry.issuer !== undefined) {
    writer.tag(3, WireType.LengthDelimited).string(entry.issuer);
  }
  if (entry.algorithm !== undefined) {
    writer.tag(4, WireType.Varint).int32(entry.algorithm);
  }
  if (entry.digits !== undefined) {
    writer.tag(5, WireType.Varint).int32(entry.digits);
  }
  if (entry.type !== undefined) {
    writer.tag(6, WireType.Varint).int32(entry.type);
  }
  if (entry.counter !== undefined) {
    writer.tag(7, WireType.Varint).uint64(entry.counter);
  }
}

/** Encodes a payload in field-number order, the accounts first; a field is written whenever it is set. */
export function encodePayload(payload: Payload): Uint8Array {
  const writer = new BinaryWriter();
  for (const entry of payload.otpParameters) {
    writer.tag(1, WireType.LengthDelimited).fork();
    writeOtpParameters(writer, entry);
    writer.join();
  }
  const scalars = [payload.version, payload.batchSize, payload.batchIndex, payload.batchId];
  scalars.forEach((value, index) => {
    if (value !== undefined) {
      writer.tag(index + 2, WireType.Varint).int32(value);
    }
  });
  return writer.finish();
}
