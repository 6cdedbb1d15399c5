-- The station's tables. Safe to apply again: existing tables and rows stay, and
-- tables made by an older version get the columns and keys added since.

CREATE TABLE IF NOT EXISTS vg_users (
  id              INT NOT NULL AUTO_INCREMENT,
  role            TINYINT UNSIGNED NOT NULL DEFAULT 0,      -- 0 patient, 1 employee, 2 administrator
  username        VARCHAR(63) NOT NULL,
  password        VARCHAR(255) NOT NULL,                    -- Argon2id PHC string (clear text in legacy rows)
  rfid_serial     VARBINARY(16) NULL DEFAULT NULL,          -- raw card serial, 1 to 10 bytes; NULL or empty = no card
  description     VARCHAR(2048) NULL DEFAULT NULL,
  name            VARCHAR(127) NOT NULL,
  lastname        VARCHAR(63) NOT NULL,
  reg_date        TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  last_login_date TIMESTAMP NULL DEFAULT NULL,
  created_at      TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  date_of_birth   DATE NOT NULL,
  measure_count   INT NOT NULL DEFAULT 0,
  status          TINYINT NOT NULL DEFAULT 1,
  -- The card's holder: NULL for a user without a card (an empty serial), so
  -- that the unique key allows one holder per card and any number of users without.
  rfid_card       VARBINARY(16) AS (NULLIF(rfid_serial, '')) PERSISTENT,
  PRIMARY KEY (id),
  UNIQUE KEY uq_users_username (username),
  KEY ix_users_rfid_serial (rfid_serial),
  UNIQUE KEY uq_users_card (rfid_card),
  -- The station reads these into fixed buffers (bytes, not characters): a
  -- longer value could be stored but never read back.
  CONSTRAINT ck_users_username_bytes CHECK (OCTET_LENGTH(username) <= 63),
  CONSTRAINT ck_users_name_bytes CHECK (OCTET_LENGTH(name) <= 127),
  CONSTRAINT ck_users_lastname_bytes CHECK (OCTET_LENGTH(lastname) <= 63),
  CONSTRAINT ck_users_description_bytes CHECK (OCTET_LENGTH(description) <= 2048)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS vg_measurements (
  id                 INT NOT NULL AUTO_INCREMENT,
  measurement_number INT NOT NULL,                          -- the measuree's sequence number; shared by all parts
  measurement_part   INT NOT NULL DEFAULT 1,
  measuree_id        INT NOT NULL,
  measurer_id        INT NOT NULL,
  measuring_length   INT NULL DEFAULT NULL,                 -- microseconds
  measuring_start    DATETIME NOT NULL,                     -- local time
  measuring_end      DATETIME NOT NULL,
  description        VARCHAR(2048) NULL DEFAULT NULL,
  value_length       TINYINT UNSIGNED NOT NULL DEFAULT 8,
  value_count        INT NULL DEFAULT NULL,
  m_values           MEDIUMBLOB NULL,                       -- little-endian binary64 samples (grams)
  x_val_median       DOUBLE NOT NULL,
  x_val_avg          DOUBLE NOT NULL,
  all_val_median     DOUBLE NOT NULL,
  all_val_avg        DOUBLE NOT NULL,
  created_at         TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),  -- orders the list; sub-second for quick runs
  status             TINYINT NOT NULL DEFAULT 1,            -- only 1 is listed
  -- Random key the station makes before it first sends the row: a repeated
  -- insert after a lost answer meets it and is known to be stored. NULL in
  -- rows written by others.
  insert_key         BINARY(16) NULL DEFAULT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY uq_measurements_insert_key (insert_key),
  -- One weighing per number: its parts share the number, each part once.
  UNIQUE KEY uq_measurements_number (measuree_id, measurement_number, measurement_part),
  KEY ix_measurements_list (measuree_id, status, measurement_part, created_at),
  KEY ix_measurements_parts (measurement_number, measuree_id),
  CONSTRAINT ck_measurements_description_bytes CHECK (OCTET_LENGTH(description) <= 2048)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Failed logins per user name, shared by every station: a name with too many
-- is locked for a while. Names compare as in vg_users ("Nurse " is "nurse"),
-- and names no user has are counted too. Times are the server's, in UTC.
CREATE TABLE IF NOT EXISTS vg_login_failures (
  username        VARCHAR(63) NOT NULL,
  failures        INT NOT NULL DEFAULT 0,                   -- wrong passwords since first_failure
  first_failure   DATETIME(3) NULL DEFAULT NULL,            -- start of the counting window; NULL = none
  locks           INT NOT NULL DEFAULT 0,                   -- locks since the last good login; each lasts twice the one before
  locked_until    DATETIME(3) NULL DEFAULT NULL,
  PRIMARY KEY (username)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Tables made before the card holder key and the measurements' insert key.
-- Adding the unique card key fails, changing nothing, while a card has two
-- holders, and station-db init names them before it gets here.
ALTER TABLE vg_users ADD COLUMN IF NOT EXISTS rfid_card VARBINARY(16) AS (NULLIF(rfid_serial, '')) PERSISTENT;
ALTER TABLE vg_users ADD UNIQUE KEY IF NOT EXISTS uq_users_card (rfid_card);
ALTER TABLE vg_measurements ADD COLUMN IF NOT EXISTS insert_key BINARY(16) NULL DEFAULT NULL;
ALTER TABLE vg_measurements ADD UNIQUE KEY IF NOT EXISTS uq_measurements_insert_key (insert_key);
-- Tables made before a number belonged to one weighing. Two weighings under
-- one number make it fail, changing nothing; station-db init names them first
-- and station-db renumber gives each its own.
ALTER TABLE vg_measurements ADD UNIQUE KEY IF NOT EXISTS uq_measurements_number (measuree_id, measurement_number, measurement_part);
